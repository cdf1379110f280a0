/*
 * Turns the kernel's interface table into byte counts per interface and the differences between
 * readings. The name list is set by EnumerateInterfaces, first from the constructor, and later
 * calls pick an interface by its position in that list. Rows are matched to it by name on each
 * read, so the table's own order may change. One baseline serves all indexes, so GetDelta has to
 * be called repeatedly with the same index to give more than 0.
 */
#include "views/InterfaceTrafficCounter.h"

#include "platform/Files.h"

#include <cstdio>
#include <fstream>
#include <sstream>

CInterfaceTrafficCounter::CInterfaceTrafficCounter(std::string root) : m_root(std::move(root))
{
    EnumerateInterfaces();
}

std::vector<CInterfaceTrafficCounter::Row> CInterfaceTrafficCounter::ParseTable(const std::string& text)
{
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;  // the two heading lines
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name.empty() || name.find('|') != std::string::npos)
            continue;
        unsigned long long f[16] = {};
        const int n = std::sscanf(line.c_str() + colon + 1,
                                  "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                                  &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10],
                                  &f[11], &f[12], &f[13], &f[14], &f[15]);
        // f[8], the bytes sent, is the ninth number, so a row with fewer is dropped instead of
        // being reported with a false 0.
        if (n < 9)
            continue;
        rows.push_back(Row {name, f[0], f[8]});
    }
    return rows;
}

bool CInterfaceTrafficCounter::ReadTable(const std::string& root, std::vector<Row>& rows)
{
    std::string text;
    if (!plat::ReadWholeFile(root + "/net/dev", text, nullptr, 16u << 20))
        return false;
    rows = ParseTable(text);
    return true;
}

bool CInterfaceTrafficCounter::EnumerateInterfaces()
{
    m_names.clear();
    m_raw.clear();
    std::vector<Row> rows;
    m_bSupported = ReadTable(m_root, rows);
    if (!m_bSupported)
        return false;
    std::vector<std::string> loopback;
    for (const Row& r : rows)
        (r.name == "lo" ? loopback : m_names).push_back(r.name);
    // Loopback names go last, and m_raw is sized to match because both lists share one index.
    m_names.insert(m_names.end(), loopback.begin(), loopback.end());
    m_raw.assign(m_names.size(), 0);
    return true;
}

std::uint64_t CInterfaceTrafficCounter::ValueOf(const Row& r) const
{
    switch (m_nCounter) {
    case kReceived: return r.rx;
    case kSent: return r.tx;
    default: return r.rx + r.tx;
    }
}

bool CInterfaceTrafficCounter::Refresh(std::vector<Row>& rows)
{
    if (!ReadTable(m_root, rows))
        return false;
    // An interface gone from the table keeps its last raw value, and one that appeared after the
    // enumeration is ignored.
    for (size_t j = 0; j < m_names.size(); ++j)
        for (const Row& r : rows)
            if (r.name == m_names[j])
                m_raw[j] = ValueOf(r);
    return true;
}

double CInterfaceTrafficCounter::GetDelta(int index)
{
    if (index < 0 || index >= static_cast<int>(m_names.size()))
        return 0;
    std::vector<Row> rows;
    if (!Refresh(rows))
        return 0;
    for (const Row& r : rows) {
        if (r.name != m_names[static_cast<size_t>(index)])
            continue;
        const std::uint64_t v = ValueOf(r);
        double result = 0;
        // The baseline is usable only if it came from this index. Readings of 5000, 5600 and 200
        // give 0, 600 and 0, after which 200 is the new baseline.
        if (index == m_nLastIndex)
            result = v >= m_previous ? static_cast<double>(v - m_previous) : 0;  // a reset counts 0
        m_previous = v;
        m_nLastIndex = index;
        return result;
    }
    return 0;
}

std::uint64_t CInterfaceTrafficCounter::GetRawValue(int index)
{
    if (index < 0 || index >= static_cast<int>(m_names.size()))
        return 0;
    // 0 doubles as "not read yet", so an idle interface is read again on each call.
    if (m_raw[static_cast<size_t>(index)] == 0) {
        std::vector<Row> rows;
        Refresh(rows);
    }
    return m_raw[static_cast<size_t>(index)];
}

bool CInterfaceTrafficCounter::GetInterfaceName(std::string& name, int index) const
{
    if (index < 0 || index >= static_cast<int>(m_names.size()))
        return false;
    name = m_names[static_cast<size_t>(index)];
    return true;
}
