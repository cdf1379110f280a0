#pragma once
// The "Save As" file dialog of the frame's view save: typed filters whose file name follows the
// chosen type.
#include <QFileDialog>
#include <string>
#include <vector>

// Cuts text at sep into at most maxParts parts; runs of separators are skipped; a part that
// begins with a quote runs to the matching quote, which is removed.
std::vector<std::string> SplitText(const std::string& text, char sep, int maxParts);

// The filter list and the name it implies, without any window.
class CExportFilters {
public:
    CExportFilters(const std::string& filterList, const std::string& defaultName);
    const std::vector<std::string>& Descriptions() const { return m_descriptions; }
    const std::vector<std::string>& Patterns() const { return m_patterns; }
    const std::vector<std::string>& Extensions() const { return m_extensions; }
    // The system's list of description and pattern pairs, separated by NULs.
    const std::string& FilterText() const { return m_filterText; }
    const std::string& FileName() const { return m_fileName; }
    int ChosenType() const { return m_nChosenType; }  // 1-based
    // The file type changed to the combo box text typeText (selection index 0-based).
    std::string OnTypeChange(const std::string& currentName, const std::string& typeText, int selection);
private:
    std::vector<std::string> m_descriptions, m_patterns, m_extensions;
    std::string m_filterText;
    std::string m_fileName;
    int m_nChosenType = 1;
};

class CFileExportDialog : public QFileDialog {
    Q_OBJECT
public:
    CFileExportDialog(const std::string& title, const std::string& filterList, const std::string& defaultName,
                      QWidget* parent = nullptr);
    void SetInitialDirectory(const std::string& dir);
    std::string GetPathName() const;
    int ChosenType() const { return m_filters.ChosenType(); }
    // The file-type-changed notification.
    void OnTypeChange(const QString& filter);
    std::string CurrentName() const;

private:
    std::string m_strTitle;
    CExportFilters m_filters;
};
