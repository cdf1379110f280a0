/*
 * Shows report text in a plain-text editor, colours the words of two keyword lists, and gives the
 * text back for saves, logs, copies and print. Incoming text passes through Typed, which settles
 * line breaks and control characters, and then AppendTyped, which adds it at the end and splits
 * long lines into blocks marked kGoesOn. The line accessors, window text and copies join those
 * blocks again, so code that walks blocks must respect the mark. TypeText may run queued events
 * between pieces; m_nReset tells it afterwards whether the text was replaced meanwhile.
 */
#include "tools/ColorRichView.h"

#include "monitor/ListReports.h"
#include "monitor/MainDoc.h"
#include "platform/LineEnds.h"
#include "platform/Messages.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <chrono>

namespace {

constexpr std::uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kBlack = 0;

// Indexed by ReportKind, so the rows must keep the order of that enum. Each list ends with a
// blank, which closes its last word for the search in FindIn and keeps words appended later apart.
// A list coloured black looks like ordinary text.
const ReportStyle kStyles[] = {
    // WhoIs
    {" Registrant Domain Name Administrative Technical Zone Billing Contact Servers ", kBlue, false, " NULL ", kBlack,
     true, true, TypeDispatch::Dispatch, "whois", false},
    // Finger
    {" NULL ", kBlack, false, " NULL ", kBlack, true, true, TypeDispatch::Dispatch, "finger", false},
    // IPConfig
    {" Description Physical Address DHCP Enabled IP Address  Subnet Mask Default Gateway Host Name Primary DNS "
     "Suffix Node Type IP Routing  Configuration WINS Proxy Enabled Search List Servers ",
     kBlue, false, " NOT Supported with this Operating System ", kRed, true, true, TypeDispatch::Never, nullptr, false},
    // IPStat
    {"ICMP Statistics Internet Protocol TCP UDP ICMP Receive Transmit ", kBlue, false, " Errors ", kRed, true, false,
     TypeDispatch::Dispatch, "ipstat", true},
    // NetworkConnection
    {" Network Connections TCP Table UDP Local Address Port Remote  State ", kBlue, false, " CLOSED ", kRed, true,
     false, TypeDispatch::Dispatch, "netcon", true},
};

QColor Rgb(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Changes A to Z only, so the bytes of non-ASCII UTF-8 characters stay intact in both the lists
// and the words looked up.
std::string AsciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

constexpr qsizetype kMinPiece = 2048;
// The least time between two dispatches while text goes in, so at most about 50 per second.
constexpr std::chrono::milliseconds kDispatchEvery(20);

// What is queued now, without a timed wait.
void DispatchPending()
{
    // Queued events can reset the view's text, start another typing or delete the view, so a
    // caller must check for that before it touches members again.
    if (!g_bAppClosing.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A digit can go on a word but not begin one: "IPv4" is looked up whole, while in "4TCP" the 4 is
// skipped and "TCP" is looked up.
bool WordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool WordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Marks a block that goes on the line of the block before it.
constexpr int kGoesOn = QTextFormat::UserProperty + 1;
// An invalid block gives false, so callers may pass the next() of the last block.
bool GoesOn(const QTextBlock& b) { return b.isValid() && b.blockFormat().boolProperty(kGoesOn); }

// The formats the keyword rules gave a block, by position.
const QTextLayout::FormatRange* FormatAt(const QTextBlock& b, int pos, QList<QTextLayout::FormatRange>& keep)
{
    if (!b.isValid() || !b.layout())
        return nullptr;
    // formats() returns a list by value; the pointer returned below points into keep, so it is
    // good only as long as the caller's list lives unchanged.
    keep = b.layout()->formats();
    for (const QTextLayout::FormatRange& r : keep)
        if (pos >= r.start && pos < r.start + r.length)
            return &r;
    return nullptr;
}

} // namespace

// The index is not checked: kind must be one of the five enumerators.
const ReportStyle& ReportStyleOf(ReportKind kind) { return kStyles[static_cast<int>(kind)]; }

// Colours the keywords of each block the document changed.
class CColorRichView::Highlighter : public QSyntaxHighlighter {
public:
    // The document becomes the highlighter's parent and deletes it, so the view holds a plain
    // pointer.
    Highlighter(CColorRichView* view) : QSyntaxHighlighter(view->document()), m_view(view) {}

protected:
    void highlightBlock(const QString& text) override
    {
        const int n = static_cast<int>(text.size());
        int i = 0;
        // A line shown in blocks is broken inside a word only past kShownLineMax -
        // kShownLineMin letters of it: its rest is no keyword either.
        const QTextBlock b = currentBlock();
        if (GoesOn(b)) {
            const QString before = b.previous().text();
            if (!before.isEmpty() && WordChar(before.back()))
                while (i < n && WordChar(text[i]))
                    ++i;
        }
        while (i < n) {
            if (!WordStart(text[i])) {
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < n && WordChar(text[j]))
                ++j;
            // Lists are matched word by word: of "Physical Address" in a list, each word is
            // coloured wherever it stands, also without the other.
            const Match m = m_view->FindWord(text.mid(i, j - i));
            if (m != Match::None) {
                QTextCharFormat f;
                const bool list1 = m == Match::List1;
                f.setForeground(Rgb(list1 ? m_view->m_crKeywords1 : m_view->m_crKeywords2));
                f.setFontWeight((list1 ? m_view->m_bBoldKeywords1 : m_view->m_bBoldKeywords2) ? QFont::Bold
                                                                                                : QFont::Normal);
                // This format goes into the block's layout and not into the document's own text
                // formats, which is why FormatAt and OnFilePrint read the layout.
                setFormat(i, j - i, f);
            }
            i = j;
        }
    }

private:
    CColorRichView* m_view;
};

CColorRichView::CColorRichView(ReportKind kind, QWidget* parent)
    : QTextEdit(parent), m_kind(kind), m_style(ReportStyleOf(kind))
{
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(17);
    font.setWeight(QFont::Normal);
    setFont(font);
    document()->setDefaultFont(font);
    QPalette p = palette();
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    // At 96 dots per inch a stop comes every 19.2 pixels.
    if (m_style.tabStops)
        // Every fifth of an inch.
        setTabStopDistance(logicalDpiX() / 5.0);
    AddKeywords1(m_style.keywords1);
    SetKeywordStyle1(m_style.colour1, m_style.bold1);
    AddKeywords2(m_style.keywords2);
    SetKeywordStyle2(m_style.colour2, m_style.bold2);
    // Made after the lists and styles are set; until then m_highlighter is null and the style
    // setters skip their recolouring.
    m_highlighter = new Highlighter(this);
    m_printDialog = [](QPrinter& printer, QWidget* owner) {
        QPrintDialog dlg(&printer, owner);
        return dlg.exec() == QDialog::Accepted;
    };
}

CColorRichView::~CColorRichView() { ++m_nReset; }

// Adds to the list as given and rebuilds its search copy; null adds nothing. Text already shown is
// not recoloured here: it takes the new words when its block changes or when a style or case
// setter rehighlights the document.
void CColorRichView::AddKeywords1(const char* words)
{
    m_strKeywords1 += words ? words : "";
    m_strKeywords1Search = m_bCaseSensitive ? m_strKeywords1 : AsciiLower(m_strKeywords1);
}

void CColorRichView::AddKeywords2(const char* words)
{
    m_strKeywords2 += words ? words : "";
    m_strKeywords2Search = m_bCaseSensitive ? m_strKeywords2 : AsciiLower(m_strKeywords2);
}

void CColorRichView::SetKeywordStyle1(std::uint32_t rgb, bool bold)
{
    m_crKeywords1 = rgb;
    m_bBoldKeywords1 = bold;
    if (m_highlighter)
        m_highlighter->rehighlight();
}

void CColorRichView::SetKeywordStyle2(std::uint32_t rgb, bool bold)
{
    m_crKeywords2 = rgb;
    m_bBoldKeywords2 = bold;
    if (m_highlighter)
        m_highlighter->rehighlight();
}

void CColorRichView::SetCaseSensitive(bool on)
{
    m_bCaseSensitive = on;
    // Rebuilt from the words as given, since a lowered copy could not get its capitals back.
    m_strKeywords1Search = on ? m_strKeywords1 : AsciiLower(m_strKeywords1);
    m_strKeywords2Search = on ? m_strKeywords2 : AsciiLower(m_strKeywords2);
    if (m_highlighter)
        m_highlighter->rehighlight();
}

namespace {
// The blanks put around the word make only whole words match: in " tcp udp ", "UDP" without case
// gives 4, while "ud" gives -1. A null or empty word gives -1 too.
int FindIn(const std::string& search, const char* word, bool caseSensitive)
{
    if (!word || !*word)
        return -1;
    const std::string w = " " + (caseSensitive ? std::string(word) : AsciiLower(word)) + " ";
    const size_t p = search.find(w);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}
} // namespace

int CColorRichView::FindKeyword1(const char* word) const { return FindIn(m_strKeywords1Search, word, m_bCaseSensitive); }
int CColorRichView::FindKeyword2(const char* word) const { return FindIn(m_strKeywords2Search, word, m_bCaseSensitive); }

CColorRichView::Match CColorRichView::FindWord(const QString& word) const
{
    const std::string w = word.toStdString();
    // The first list wins when a word stands in both.
    if (FindKeyword1(w.c_str()) >= 0)
        return Match::List1;
    if (FindKeyword2(w.c_str()) >= 0)
        return Match::List2;
    return Match::None;
}

// ---------------------------------------------------------------- text

void CColorRichView::ResetTyping()
{
    ++m_nReset;
    m_bAfterCR = false;
    m_nShownBreaks = 0;
}

void CColorRichView::TakeNoTyping()
{
    // Leaving out the editable flag stops the user's typing only; AppendTyped writes through its
    // own document cursor and still works.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
}

QMimeData* CColorRichView::createMimeDataFromSelection() const
{
    // The blocks of a long line copy as the one line they show.
    const QTextCursor sel = textCursor();
    if (!sel.hasSelection())
        return QTextEdit::createMimeDataFromSelection();
    const int from = sel.selectionStart(), to = sel.selectionEnd();
    QString text;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (b.position() > from && !GoesOn(b))
            text += u'\n';
        // Cuts the selection to this block; length() counts the block's separator, hence the - 1.
        // With "Hello" at 0 and "World" at 6, a selection from 3 to 8 takes 3 to 5 of the first
        // and 0 to 2 of the second: "lo", a break, "Wo".
        const int s = std::max(from - b.position(), 0), e = std::min(to - b.position(), b.length() - 1);
        if (e > s)
            text += b.text().mid(s, e - s);
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

// afterCR goes in and out, so a CR LF pair cut between two calls still makes one break. A
// character other than a line end clears it, even one that is dropped.
QString CColorRichView::Typed(const QString& text, bool& afterCR)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (plat::IsLineEnd(u)) {
            if (plat::TakesBreak(u, afterCR))
                out += u'\n';
            continue;
        }
        afterCR = false;
        if (u == 0x2029 || u == 0xFDD0 || u == 0xFDD1)
            out += QChar::ReplacementCharacter;  // the document would break its blocks here: no line end
        else if ((u >= 0x20 || u == u'\t') && u != 0x7F)
            out += c;
    }
    return out;
}

std::string CColorRichView::WindowTextOf(const std::string& text)
{
    // The same lines a view would hold, ended by the same rule as its window text.
    bool afterCR = false;
    // Long lines are not split in this document; the splits never show in window text, so the
    // result is the same.
    QTextDocument doc;
    doc.setPlainText(Typed(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), afterCR));
    return DocumentWindowText(doc);
}

void CColorRichView::AppendTyped(const QString& typed)
{
    if (typed.isEmpty())
        return;
    QTextCursor cur(document());
    cur.movePosition(QTextCursor::End);
    QTextBlockFormat line = cur.blockFormat();
    // The last block may itself carry the mark; without this a real new line would inherit it and
    // be joined to the line before.
    line.clearProperty(kGoesOn);
    QTextBlockFormat goesOn = line;
    goesOn.setProperty(kGoesOn, true);
    // Counting goes on from what the last block already holds, so a line is split at the same
    // places whether it comes in one call or many.
    int column = cur.block().length() - 1;
    QChar last = column > 0 ? cur.block().text().back() : QChar();
    // One edit block groups the insertions, so layout and colouring follow once at the end and not
    // after each of them.
    cur.beginEditBlock();
    qsizetype from = 0;
    auto put = [&](qsizetype to) {
        if (to > from)
            cur.insertText(typed.mid(from, to - from));
    };
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        if (c == u'\n') {
            put(i);
            cur.insertBlock(line);
            from = i + 1;
            column = 0;
            last = QChar();
            continue;
        }
        // A long line goes on in a new block after a character that ends no word, or at the
        // most; never inside a surrogate pair.
        if (column >= kShownLineMin &&
            ((!WordChar(last) && !last.isHighSurrogate()) || (column >= kShownLineMax && !c.isLowSurrogate()))) {
            put(i);
            cur.insertBlock(goesOn);
            // The character at i opens the new block; a line feed above is left out instead, hence
            // i + 1 there.
            from = i;
            column = 0;
            ++m_nShownBreaks;
        }
        ++column;
        last = c;
    }
    put(typed.size());
    cur.endEditBlock();
}

void CColorRichView::TypeText(const std::string& text) { TypeText(text, m_style.typing); }

void CColorRichView::TypeText(const std::string& text, TypeDispatch dispatch)
{
    using Clock = std::chrono::steady_clock;
    // Worked on as a copy and stored only if no reset came: a reset clears the member, and an old
    // CR must not swallow the first LF of the new text.
    bool afterCR = m_bAfterCR;
    const QString typed = Typed(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), afterCR);
    const unsigned reset = m_nReset;
    // Dispatched events may delete the view; this pointer then turns null, and the function
    // returns without touching a member.
    QPointer<CColorRichView> self(this);
    // A count and not a flag, since a dispatched event can start another typing inside this one.
    ++m_nTyping;
    // In pieces: each piece recolours and lays out only the blocks it touched, so a character
    // costs the same however long its line and the view are; events run between pieces a
    // bounded number of times per second.
    auto last = Clock::now();
    qsizetype at = 0;
    bool cut = false;
    while (at < typed.size()) {
        // The last block is laid out again with each piece: a piece as long as it keeps a
        // character's cost flat, and the pieces (so the gaps between dispatches) bounded.
        qsizetype piece = std::min<qsizetype>(typed.size() - at,
                                               std::max<qsizetype>(kMinPiece, document()->lastBlock().length()));
        if (typed[at + piece - 1].isHighSurrogate() && at + piece < typed.size())
            ++piece;  // a character is never cut in two
        AppendTyped(typed.mid(at, piece));
        at += piece;
        // The last piece skips this dispatch, because the one after the loop serves it.
        if (dispatch == TypeDispatch::Never || at >= typed.size() || Clock::now() - last < kDispatchEvery)
            continue;
        DispatchPending();
        if (!self)
            return;
        last = Clock::now();
        // After a reset the window belongs to other text, so the rest of this text is dropped.
        if (m_nReset != reset || g_bAppClosing.load()) {
            cut = true;
            break;
        }
    }
    // Stored before the last dispatch, so typing started from there already sees the right state.
    if (!cut && m_nReset == reset)
        m_bAfterCR = afterCR;
    // What the last character let in, while the typing still runs.
    if (!cut && dispatch != TypeDispatch::Never) {
        DispatchPending();
        if (!self)
            return;
    }
    --m_nTyping;
}

void CColorRichView::SetText(const std::string& text)
{
    // Has to come before AppendTyped, which counts the shown breaks of the new text from zero.
    ResetTyping();
    document()->clear();
    bool afterCR = false;
    AppendTyped(Typed(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), afterCR));
}

void CColorRichView::ScrollToTop()
{
    QTextCursor top(document());
    setTextCursor(top);
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

std::string CColorRichView::WindowText() const { return DocumentWindowText(*document()); }

// Blocks "a" and "" give one line, "a" with CR LF; "a", "" and "b" give three. An empty document
// gives an empty string.
std::string DocumentWindowText(const QTextDocument& doc)
{
    std::string out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlock next = b.next();
        if (!next.isValid() && b.text().isEmpty() && !GoesOn(b))
            break;  // after the final break
        out += b.text().toStdString();
        // Past the last block next is invalid and counts as not going on, so the last line gets
        // its end too.
        if (!GoesOn(next))
            out += "\r\n";
    }
    return out;
}

QTextBlock CColorRichView::LineBlock(int index) const
{
    // Without split lines, line and block numbers are the same and the document can look the block
    // up; otherwise the unmarked blocks are counted from the start. An index out of range gives an
    // invalid block.
    if (m_nShownBreaks == 0)
        return document()->findBlockByNumber(index);
    QTextBlock b = document()->begin();
    for (int line = 0; b.isValid(); b = b.next())
        if (!GoesOn(b) && line++ == index)
            return b;
    return QTextBlock();
}

int CColorRichView::LineCount() const
{
    // A long line in two blocks followed by an empty last block makes 3 - 1 = 2, less the empty
    // one: 1 line. An empty window has 0.
    const int blocks = document()->blockCount() - m_nShownBreaks;
    return document()->lastBlock().text().isEmpty() ? blocks - 1 : blocks;
}

std::string CColorRichView::Line(int index) const
{
    std::string out;
    QTextBlock b = LineBlock(index);
    // An index out of range gives an empty string, the same as an empty line.
    if (b.isValid())
        do
            out += b.text().toStdString();
        while (GoesOn(b = b.next()));
    return out;
}

namespace {
// The block of a line's block b that holds position pos of the line; pos made the block's.
QTextBlock BlockAt(QTextBlock b, int& pos)
{
    // With a first block of 1280 characters, position 1300 of the line becomes position 20 of the
    // second block.
    while (b.isValid() && pos >= b.length() - 1 && GoesOn(b.next())) {
        pos -= b.length() - 1;
        b = b.next();
    }
    return b;
}
} // namespace

std::uint32_t CColorRichView::ColourAt(int line, int pos) const
{
    QList<QTextLayout::FormatRange> keep;
    const QTextBlock b = BlockAt(LineBlock(line), pos);
    const QTextLayout::FormatRange* r = FormatAt(b, pos, keep);
    if (!r || !r->format.hasProperty(QTextFormat::ForegroundBrush))
        return kBlack;
    // The mask drops the alpha byte, which leaves 0xRRGGBB as in ReportStyle.
    return r->format.foreground().color().rgb() & 0xFFFFFF;
}

bool CColorRichView::BoldAt(int line, int pos) const
{
    QList<QTextLayout::FormatRange> keep;
    const QTextBlock b = BlockAt(LineBlock(line), pos);
    const QTextLayout::FormatRange* r = FormatAt(b, pos, keep);
    return r && r->format.fontWeight() >= QFont::Bold;
}

// ---------------------------------------------------------------- saves and logs

std::string CColorRichView::LogPath() const
{
    return m_style.logBase ? ListLogPath(g_pMainDoc, m_style.logBase) : std::string();
}

void CColorRichView::WriteText(const std::string& path, const std::string& text, bool append, bool message)
{
    // The reports made anew for a save have no monitoring gate.
    WriteListRows(m_style.refreshing || g_bMonitoringStarted.load(), path, text, append, message);
}

void CColorRichView::LogTypedText(const std::string& text)
{
    if (m_style.logBase)
        WriteText(LogPath(), WindowTextOf(text), false, false);
}

// Focus handlers run inside setFocus, so the second ClearText is what gives TypeReport an empty
// window.
void CColorRichView::RefreshReport()
{
    ClearText();
    setFocus();
    ClearText();
    TypeReport();
    ScrollToTop();
}

void CColorRichView::SaveToFile(const std::string& path)
{
    // Taken before the report is typed: a save nested in the typing resets the flag.
    const bool message = m_bSaveMessage != 0;
    // Setting the flag to 0 silences one explicit save only: it is back at 1 before the report is
    // typed or written.
    m_bSaveMessage = 1;
    SaveReport(path, message);
}

void CColorRichView::SaveReport(const std::string& path, bool message)
{
    if (m_style.refreshing)
        RefreshReport();
    WriteText(path, WindowText(), false, message);
}

void CColorRichView::FlushToLog()
{
    if (!m_style.logBase)
        return;
    m_bSaveMessage = 0;
    // Appended, because the window is emptied below: each flush holds only what came in since the
    // one before.
    WriteText(LogPath(), WindowText(), true, false);
    m_bSaveMessage = 1;
    ClearText();
}

void CColorRichView::SaveToLog()
{
    if (!m_style.logBase)
        return;
    // Replaces the log's text, since SaveReport does not append, and leaves m_bSaveMessage as it
    // is.
    SaveReport(LogPath(), false);
}

// ---------------------------------------------------------------- print

void CColorRichView::OnFilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    if (!m_printDialog || !m_printDialog(printer, this))
        return;
    // Set again because the user can change the orientation in the dialog.
    printer.setPageOrientation(QPageLayout::Portrait);
    // A copy takes the print font, page size and colours, so the window's own document stays as
    // shown.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    QFont f = font();
    // The window's 17 pixels taken at 96 per inch are 12.75 points; a size in pixels would come
    // out tiny at the printer's resolution.
    f.setPointSizeF(17 * 72.0 / 96.0);
    copy->setDefaultFont(f);
    // Laid out at the printer's resolution on its paint rectangle: the half-inch margins are its own.
    copy->documentLayout()->setPaintDevice(&printer);
    copy->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    // The keyword colours live in the window's layout: the copy gets them as its own formats.
    for (QTextBlock b = document()->begin(), c = copy->begin(); b.isValid() && c.isValid(); b = b.next(), c = c.next())
        for (const QTextLayout::FormatRange& r : b.layout()->formats()) {
            QTextCursor cur(copy.get());
            cur.setPosition(c.position() + r.start);
            cur.setPosition(c.position() + r.start + r.length, QTextCursor::KeepAnchor);
            cur.mergeCharFormat(r.format);
        }
    QTextFrameFormat root = copy->rootFrame()->frameFormat();
    // The root frame's own margin would otherwise be added to the printer's half inch.
    root.setMargin(0);
    copy->rootFrame()->setFrameFormat(root);
    copy->print(&printer);
}
