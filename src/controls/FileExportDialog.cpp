/*
 * Builds a save dialog whose file name takes the extension of the chosen file type. CExportFilters
 * cuts the filter list into descriptions, patterns and extensions, one of each per entry, and
 * picks the first name and type from the default name. The dialog hands these to Qt and, when the
 * user picks another filter, passes the typed name through OnTypeChange and writes the result into
 * the name field. The chosen type counts from 1, while Qt's filter index counts from 0.
 */
#include "controls/FileExportDialog.h"

#include <QLineEdit>

// With '|', the text a||"b|c"d|e gives a, b|cd and e: the quoted separator is kept and the d after
// the quote joins its part. Text beyond maxParts parts is dropped.
std::vector<std::string> SplitText(const std::string& text, char sep, int maxParts)
{
    std::vector<std::string> parts;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && static_cast<int>(parts.size()) < maxParts) {
        while (i < n && text[i] == sep)
            ++i;
        if (i >= n)
            break;
        std::string part;
        if (text[i] == '"' || text[i] == '\'') {
            const char q = text[i++];
            size_t close = text.find(q, i);
            // A quote that is not closed takes the rest of the text, separators included.
            if (close == std::string::npos)
                close = n;
            part = text.substr(i, close - i);
            i = close < n ? close + 1 : n;
            // Anything up to the next separator belongs to the same part.
            while (i < n && text[i] != sep)
                part += text[i++];
        } else {
            size_t end = text.find(sep, i);
            if (end == std::string::npos)
                end = n;
            part = text.substr(i, end - i);
            i = end;
        }
        parts.push_back(part);
    }
    return parts;
}

CExportFilters::CExportFilters(const std::string& filterList, const std::string& defaultName)
{
    for (const std::string& entry : SplitText(filterList, '|', 20)) {
        std::string pattern;
        // "Text (*.txt)" gives the pattern *.txt and the extension .txt; an entry without brackets
        // adds empty strings, so one index fits all three lists.
        const size_t open = entry.find('(');
        const size_t close = open == std::string::npos ? std::string::npos : entry.find(')', open + 1);
        if (open != std::string::npos && close != std::string::npos)
            pattern = entry.substr(open + 1, close - open - 1);
        m_descriptions.push_back(entry);
        m_patterns.push_back(pattern);
        m_extensions.push_back(pattern.empty() ? std::string() : pattern.substr(1));
        m_filterText += entry + '\0' + pattern + '\0';
    }
    m_fileName = defaultName;
    if (m_fileName.empty() && !m_extensions.empty())
        m_fileName = "*" + m_extensions.front();
    if (m_fileName.size() > 255)
        m_fileName.resize(255);
    // For report.csv with .txt and .csv on offer, .csv matches index 1 and the type becomes 2;
    // with no match it stays 1.
    const size_t dot = defaultName.find('.');
    if (dot != std::string::npos) {
        const std::string ext = defaultName.substr(dot);
        for (size_t i = 0; i < m_extensions.size(); ++i)
            if (m_extensions[i] == ext) {
                m_nChosenType = static_cast<int>(i) + 1;
                break;
            }
    }
}

// For "CSV (*.csv)", report.txt and report both become report.csv, and an empty name becomes
// *.csv. The result is also kept as m_fileName.
std::string CExportFilters::OnTypeChange(const std::string& currentName, const std::string& typeText, int selection)
{
    std::string ext;
    const size_t star = typeText.find('*');
    if (star != std::string::npos) {
        const size_t close = typeText.find(')', star);
        ext = typeText.substr(star + 1, close == std::string::npos ? std::string::npos : close - star - 1);
    }
    std::string name = currentName;
    if (name.empty())
        name = "*" + ext;
    else if (name.find('.') == std::string::npos)
        name += ext;
    else
        name = name.substr(0, name.find('.')) + ext;
    m_fileName = name;
    m_nChosenType = selection + 1;
    return name;
}

CFileExportDialog::CFileExportDialog(const std::string& title, const std::string& filterList,
                                     const std::string& defaultName, QWidget* parent)
    : QFileDialog(parent), m_strTitle(title), m_filters(filterList, defaultName)
{
    setWindowTitle(QString::fromStdString(m_strTitle));
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // The name follows the chosen type, so the platform's own dialog (which would not tell us) is not used.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontConfirmOverwrite, false);
    QStringList filters;
    for (const auto& d : m_filters.Descriptions())
        filters << QString::fromStdString(d);
    setNameFilters(filters);
    if (m_filters.ChosenType() - 1 < filters.size())
        selectNameFilter(filters.value(m_filters.ChosenType() - 1));
    selectFile(QString::fromStdString(m_filters.FileName()));
    connect(this, &QFileDialog::filterSelected, this, &CFileExportDialog::OnTypeChange);
}

void CFileExportDialog::SetInitialDirectory(const std::string& dir)
{
    setDirectory(QString::fromStdString(dir));
    selectFile(QString::fromStdString(m_filters.FileName()));
}

std::string CFileExportDialog::CurrentName() const
{
    // Qt's own dialog gives its name field this object name; without such a field, the name kept
    // by the filters answers.
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        return edit->text().toStdString();
    return m_filters.FileName();
}

void CFileExportDialog::OnTypeChange(const QString& filter)
{
    // A filter that isn't in the list gives -1 and is taken as the first, so the type stays 1 or
    // more.
    const int sel = static_cast<int>(nameFilters().indexOf(filter));
    const std::string name = m_filters.OnTypeChange(CurrentName(), filter.toStdString(), sel < 0 ? 0 : sel);
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        edit->setText(QString::fromStdString(name));
}

std::string CFileExportDialog::GetPathName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}
