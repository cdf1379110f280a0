#pragma once
// The text report views' common base: a plain-text window whose words of two keyword lists
// are coloured as the text arrives (every change recolours the lines it touched). Reports are
// typed in character by character at the end of the text, so each line is coloured while it
// is written. The base also gives the views their font, tab stops, portrait print with half
// an inch of margin, the window-text save and the logs. UI thread only.
#include "platform/Types.h"

#include <QTextEdit>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QMimeData;
class QPrinter;
class QTextBlock;
class QTextDocument;

// The text views' window text: every line, the last too, ended by CR LF; a final break adds no
// line. The blocks a long line is shown in (see CColorRichView) make one line.
std::string DocumentWindowText(const QTextDocument& doc);

// Whether typing lets queued events run: as the text goes in (at most every few tens of
// milliseconds, and once after the last character), or not at all.
enum class TypeDispatch { Dispatch, Never };

// The five report views.
enum class ReportKind { WhoIs, Finger, IPConfig, IPStat, NetworkConnection };

// A view's keyword lists and styles (colours 0xRRGGBB).
struct ReportStyle {
    const char* keywords1;
    std::uint32_t colour1;
    bool bold1;
    const char* keywords2;
    std::uint32_t colour2;
    bool bold2;
    bool tabStops;
    TypeDispatch typing;
    const char* logBase;  // the daily log, or null for a view without one
    bool refreshing;      // its saves make the report anew (and are not gated by monitoring)
};
const ReportStyle& ReportStyleOf(ReportKind kind);

class CColorRichView : public QTextEdit {
    Q_OBJECT
public:
    explicit CColorRichView(ReportKind kind, QWidget* parent = nullptr);
    ~CColorRichView() override;

    // Appends words (blank-separated) to a list; matching ignores case unless case-sensitive.
    void AddKeywords1(const char* words);
    void AddKeywords2(const char* words);
    void SetKeywordStyle1(std::uint32_t rgb, bool bold);
    void SetKeywordStyle2(std::uint32_t rgb, bool bold);
    void SetCaseSensitive(bool on);
    // Position of " word " in a list's search copy, or -1: only whole words match.
    int FindKeyword1(const char* word) const;
    int FindKeyword2(const char* word) const;

    // Types text in at the end of the window by the view's own cursor, dispatching queued
    // events as the view's style says (or as given); a character costs the same however long
    // its line and the window's text are. CR LF, CR or LF each make one break (plat::TakesBreak);
    // other control characters but TAB are dropped. A line longer than kShownLineMin is shown
    // in blocks (after a character that ends no word, or at kShownLineMax), which stay one
    // line for the window text, the line accessors and copies. A reset of the text meanwhile
    // (SetText, Clear) ends the typing.
    void TypeText(const std::string& text);
    void TypeText(const std::string& text, TypeDispatch dispatch);
    // Replaces the window's text at once (a reset: a typing in progress ends).
    void SetText(const std::string& text);
    void ClearText() { SetText(std::string()); }
    void ScrollToTop();

    // The window's text: every line, the last too, ended by CR LF; a final break adds no line.
    std::string WindowText() const;
    // The window's text that typing text into an empty window gives.
    static std::string WindowTextOf(const std::string& text);
    // Past these many characters a shown line goes on in a block of its own (the layout of a
    // block costs its whole length each time text is added to it).
    static constexpr int kShownLineMin = 1024;
    static constexpr int kShownLineMax = 1280;

    // The window's lines without their ends.
    int LineCount() const;
    std::string Line(int index) const;

    // Explicit save (Save As): a window-text save, or for a refreshing view the report typed
    // anew first. Gated by monitoring for window-text views; "Open Failure" when the file
    // cannot be written; "Save Completed - <path>" afterwards.
    void SaveToFile(const std::string& path);
    // Window-text views with a log: the text appended to the day's log, then the window emptied.
    void FlushToLog();
    // Refreshing views: the report anew, then written to the day's log; the window keeps it.
    void SaveToLog();
    // The day's log of this view (empty without one).
    std::string LogPath() const;

    // Print: portrait, half-inch margins, always through the print dialog.
    void OnFilePrint();
    // Asks for a printer; false when cancelled. Replaceable (tests print to PDF).
    std::function<bool(QPrinter& printer, QWidget* owner)> m_printDialog;

    ReportKind Kind() const { return m_kind; }
    const ReportStyle& Style() const { return m_style; }
    // The colour and weight the keyword rules give the character at pos of a line.
    std::uint32_t ColourAt(int line, int pos) const;
    bool BoldAt(int line, int pos) const;
    // Typing runs (tests and nested requests look at it).
    bool IsTyping() const { return m_nTyping > 0; }

    std::uint8_t m_bSaveMessage = 1;  // an explicit save ends with "Save Completed"

protected:
    // A reply pane: the user selects and copies but types nothing; Tab moves on.
    void TakeNoTyping();
    QMimeData* createMimeDataFromSelection() const override;
    // A refreshing view types its report here (after the window was emptied).
    virtual void TypeReport() {}
    // The day's log replaced by the window text of a report not typed (yet).
    void LogTypedText(const std::string& text);

private:
    class Highlighter;
    friend class Highlighter;
    enum class Match { None, List1, List2 };
    Match FindWord(const QString& word) const;
    void ResetTyping();
    // Text as typing enters it: each break a LF, the control characters but TAB dropped;
    // afterCR carries a CR whose LF may come next.
    static QString Typed(const QString& text, bool& afterCR);
    // Appends typed text, a long line in blocks.
    void AppendTyped(const QString& typed);
    // The first block of a line, and the line's text.
    QTextBlock LineBlock(int index) const;
    void WriteText(const std::string& path, const std::string& text, bool append, bool message);
    void RefreshReport();
    void SaveReport(const std::string& path, bool message);

    ReportKind m_kind;
    ReportStyle m_style;
    bool m_bCaseSensitive = false;
    std::string m_strKeywords1, m_strKeywords1Search;
    std::string m_strKeywords2, m_strKeywords2Search;
    std::uint32_t m_crKeywords1 = 0, m_crKeywords2 = 0;
    bool m_bBoldKeywords1 = false, m_bBoldKeywords2 = false;
    Highlighter* m_highlighter = nullptr;
    unsigned m_nReset = 0;    // bumped by every reset of the text
    int m_nTyping = 0;
    bool m_bAfterCR = false;  // the last character typed was a CR (a LF then adds nothing)
    int m_nShownBreaks = 0;   // blocks that go on the line before them, since the last reset
};
