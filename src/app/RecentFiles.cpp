/*
 * Keeps a list of paths, newest first, and stores it in the user's settings. Add and Remove change
 * only the list in memory; WriteList must follow for a change to last.
 */
#include "app/RecentFiles.h"

#include <QSettings>
#include <algorithm>


void CRecentFileList::ReadList()
{
    m_entries.clear();
    QSettings st(QSettings::NativeFormat, QSettings::UserScope, "Morvath Software", "Tolvane");
    st.beginGroup("Recent File List");
    for (int i = 1; i <= kSize; ++i) {
        const std::string v = st.value(QString("File%1").arg(i)).toString().toStdString();
        // Empty slots are skipped, so File1 and File3 alone load as entries 0 and 1.
        if (!v.empty())
            m_entries.push_back(v);
    }
}

void CRecentFileList::WriteList() const
{
    QSettings st(QSettings::NativeFormat, QSettings::UserScope, "Morvath Software", "Tolvane");
    st.beginGroup("Recent File List");
    for (int i = 1; i <= kSize; ++i) {
        const QString key = QString("File%1").arg(i);
        if (i <= static_cast<int>(m_entries.size()))
            st.setValue(key, QString::fromStdString(m_entries[i - 1]));
        else
            st.remove(key);
    }
    st.endGroup();
    st.sync();
}

void CRecentFileList::Add(const std::string& path)
{
    if (path.empty())
        return;
    // Dropping the old entry first moves a repeated path to the front: adding C to A, B, C gives
    // C, A, B.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > kSize)
        m_entries.resize(kSize);
}

void CRecentFileList::Remove(int i)
{
    if (i >= 0 && i < static_cast<int>(m_entries.size()))
        m_entries.erase(m_entries.begin() + i);
}
