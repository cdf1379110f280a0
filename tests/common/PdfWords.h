#pragma once
// The words of a printed PDF page with their boxes (points, from the page's top left), as
// pdftotext reads them.
#include "TestSupport.h"

#include <regex>
#include <string>
#include <vector>

namespace test {

struct PdfWord {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The words of one page, in reading order.
inline std::vector<PdfWord> PdfWords(const std::string& pdf, int page = 1)
{
    std::string html;
    const std::string p = std::to_string(page);
    Run("pdftotext -bbox -f " + p + " -l " + p + " '" + pdf + "' -", &html);
    std::vector<PdfWord> words;
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str()), std::stod((*it)[3].str()),
                         std::stod((*it)[4].str())});
    return words;
}

// The first word of that text, or null.
inline const PdfWord* FindPdfWord(const std::vector<PdfWord>& words, const std::string& text)
{
    for (const PdfWord& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// The space between two words of one line, in heights of the line. Columns of a table keep a
// third of a line at least; texts that touch or have a few units between them give under 0.25.
inline double LinesBetween(const PdfWord& left, const PdfWord& right)
{
    return (right.xMin - left.xMax) / (left.yMax - left.yMin);
}

} // namespace test
