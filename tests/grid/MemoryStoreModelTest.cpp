// The memory store against a plain index-based model of the same behaviour,
// over a long run of random operations with a fixed seed.
#include "FakeGridServices.h"

#include "grid/GridDataSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>

namespace {

using Cell = std::optional<std::string>;

// One row as an unbroken run of cells, where cells[0] is column clo. A position can be outside the
// run, inside it but empty (nullopt), or hold text. The run begins at column 0 and never loses its
// last entry, so clo <= 0 <= chi() holds once hasCells is set.
struct ModelRow {
    bool hasCells = false;
    int clo = 0;
    std::deque<Cell> cells;
    int chi() const { return clo + static_cast<int>(cells.size()) - 1; }
    // Null means there is no node at c. A non-null result may still point at an empty cell, so
    // callers that need text must test both levels.
    Cell* at(int c)
    {
        if (!hasCells || c < clo || c > chi())
            return nullptr;
        return &cells[static_cast<size_t>(c - clo)];
    }
    const Cell* at(int c) const { return const_cast<ModelRow*>(this)->at(c); }
};

// Reference store: an unbroken run of rows, with rows[0] numbered rlo. The int results follow the
// store's convention of 0 for done and 1 for refused, so the test can compare them directly.
struct Model {
    bool hasRows = false;
    long rlo = 0;
    std::deque<ModelRow> rows;

    long rhi() const { return rlo + static_cast<long>(rows.size()) - 1; }
    ModelRow* row(long r)
    {
        if (!hasRows || r < rlo || r > rhi())
            return nullptr;
        return &rows[static_cast<size_t>(r - rlo)];
    }
    // Creates every row and cell between the existing run and the target. On an empty model,
    // Set(3, 5, "x") leaves rows 0 to 5, of which only row 5 has cells, in columns 0 to 3.
    void Set(int c, long r, const std::string& text)
    {
        if (!hasRows) {
            hasRows = true;
            rlo = 0;
            rows.assign(1, ModelRow{});
        }
        // Growing at the front must lower rlo with each push, or the rows already there would
        // change number.
        while (r < rlo) {
            rows.push_front(ModelRow{});
            --rlo;
        }
        while (r > rhi())
            rows.push_back(ModelRow{});
        ModelRow& mr = *row(r);
        if (!mr.hasCells) {
            mr.hasCells = true;
            mr.clo = 0;
            mr.cells.assign(1, std::nullopt);
        }
        while (c < mr.clo) {
            mr.cells.push_front(std::nullopt);
            --mr.clo;
        }
        while (c > mr.chi())
            mr.cells.push_back(std::nullopt);
        *mr.at(c) = text;
    }
    // Folds a missing row, a missing node and an empty node into nullopt, because the store's
    // GetCell answers 1 for all three.
    Cell Get(int c, long r)
    {
        ModelRow* mr = row(r);
        Cell* cell = mr ? mr->at(c) : nullptr;
        return cell ? *cell : std::nullopt;
    }
    int DeleteCell(int c, long r)
    {
        ModelRow* mr = row(r);
        Cell* cell = mr ? mr->at(c) : nullptr;
        if (!cell || !*cell)
            return 1;
        cell->reset();
        return 0;
    }
    // rlo stays put, so the rows after r move down by one, for negative r too. Removing the last
    // remaining row clears hasRows, and the next Set then starts again at row 0.
    int DeleteRow(long r)
    {
        if (!row(r))
            return 1;
        rows.erase(rows.begin() + (r - rlo));
        if (rows.empty())
            hasRows = false;
        return 0;
    }
    // Row r must already exist, so this cannot append: r == rhi() + 1 is refused. The old row r
    // and those after it move up by one.
    int InsertRow(long r)
    {
        if (!row(r))
            return 1;
        rows.insert(rows.begin() + (r - rlo), ModelRow{});
        return 0;
    }
    // Succeeds whenever there are rows, even if none of them reaches column c.
    int DeleteColumn(int c)
    {
        if (!hasRows)
            return 1;
        for (ModelRow& mr : rows) {
            if (!mr.at(c))
                continue;
            // The last node is emptied but kept, so the row's extent does not shrink here.
            // FindTextToLeft depends on that, since it looks at the last node first.
            if (c == mr.chi()) {
                mr.at(c)->reset();
                continue;
            }
            mr.cells.erase(mr.cells.begin() + (c - mr.clo));
            // For a heading column the gap closes from the left. With columns -2 to 1, deleting -1
            // makes the old -2 the new -1, while 0 and 1 keep their numbers.
            if (c < 0)
                ++mr.clo;
        }
        return 0;
    }
    int InsertColumn(int c)
    {
        if (!hasRows)
            return 1;
        for (ModelRow& mr : rows) {
            if (!mr.at(c))
                continue;
            mr.cells.insert(mr.cells.begin() + (c - mr.clo), std::nullopt);
            // Lowering clo keeps column c and everything right of it in place, so for negative c
            // the new empty cell lands at c - 1.
            if (c < 0)
                --mr.clo;
        }
        return 0;
    }
    // Changes *col only on success. The walk stops at column 0, so heading columns are never
    // reported, and stored empty text is passed over.
    int FindTextToLeft(int* col, long r)
    {
        ModelRow* mr = row(r);
        if (!mr || !mr->hasCells || *col < mr->clo)
            return 1;
        int start = *col;
        // Beyond the row's end the walk starts at the last node, and gives up at once if that node
        // is empty, even when text lies further left.
        if (start > mr->chi()) {
            if (!*mr->at(mr->chi()))
                return 1;
            start = mr->chi();
        }
        for (int c = start; c >= 0; --c) {
            const Cell& cell = *mr->at(c);
            // The column asked about never counts, but a clamped start does: with text only in
            // columns 0 and 2, *col = 5 gives 2, and *col = 2 gives 0.
            if (c != *col && cell && !cell->empty()) {
                *col = c;
                return 0;
            }
        }
        return 1;
    }
    void SortByColumn(int key, bool descending)
    {
        ModelRow* first = row(0);
        if (!first)
            return;
        // Rows with no cell at the key rank below all stored text, including empty text. Two such
        // rows compare equal, so the stable sort keeps their order.
        auto less = [&](const ModelRow& a, const ModelRow& b) {
            const Cell* ca = a.at(key);
            const Cell* cb = b.at(key);
            const bool na = !ca || !*ca, nb = !cb || !*cb;
            if (na || nb)
                return na && !nb;
            return std::strcmp((*ca)->c_str(), (*cb)->c_str()) < 0;
        };
        // Row 0 sits at index -rlo, so sorting from there leaves heading rows where they are.
        auto begin = rows.begin() + (0 - rlo);
        // Descending swaps the arguments instead of reversing the result, which keeps equal rows
        // in their original order.
        if (descending)
            std::stable_sort(begin, rows.end(), [&](const ModelRow& a, const ModelRow& b) { return less(b, a); });
        else
            std::stable_sort(begin, rows.end(), less);
    }
    // The first match in plain scan order, from the start of the sheet.
    bool FindFirst(const std::string& search, int flags, int col, long nrows, int ncols, int* fc, long* fr)
    {
        std::string s = search;
        auto upper = [](std::string t) {
            for (auto& ch : t)
                if (ch >= 'a' && ch <= 'z')
                    ch = static_cast<char>(ch - 'a' + 'A');
            return t;
        };
        if (flags & GFF_NOCASE)
            s = upper(s);
        // A partial search for empty text matches any stored cell, since find returns 0, but never
        // an empty node.
        auto matches = [&](int c, long r) {
            Cell cell = Get(c, r);
            ModelRow* mr = row(r);
            if (!mr || !mr->at(c) || !cell)
                return false;
            std::string t = *cell;
            if (flags & GFF_NOCASE)
                t = upper(t);
            return (flags & GFF_PARTIAL) ? t.find(s) != std::string::npos : t == s;
        };
        const bool back = flags & GFF_BACKWARDS;
        // Without GFF_ALONG_ROWS only col is examined. Backwards reverses the rows and, along
        // rows, the columns too, so the scan starts at the bottom right.
        for (long i = 0; i < nrows; ++i) {
            const long r = back ? nrows - 1 - i : i;
            if (flags & GFF_ALONG_ROWS) {
                for (int j = 0; j < ncols; ++j) {
                    const int c = back ? ncols - 1 - j : j;
                    if (matches(c, r)) {
                        *fc = c;
                        *fr = r;
                        return true;
                    }
                }
            } else if (matches(col, r)) {
                *fc = col;
                *fr = r;
                return true;
            }
        }
        return false;
    }
};

TEST(MemoryStoreModel, RandomOperationsAgreeWithTheModel)
{
    FakeGridServices grid;
    grid.cols = 6;
    grid.rows = 8;
    CMemoryDataSource ds(&grid);
    Model model;
    // The fixed seed repeats a run only while the sequence of pick calls stays the same. An added
    // draw changes every later step.
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* texts[] = {"a", "b", "ab", "ba", "", "A", "xAbx", "bb"};

    // The window is wider than the range of the operations' targets because inserts push cells
    // outwards. An ASSERT here leaves only the lambda, which is why the main loop tests
    // HasFatalFailure after each call.
    auto check = [&](int step, const char* op) {
        for (long r = -4; r <= 11; ++r)
            for (int c = -4; c <= 9; ++c) {
                CGridCell out;
                const int res = ds.GetCell(c, r, &out);
                const Cell want = model.Get(c, r);
                ASSERT_EQ(res, want ? 0 : 1) << "step " << step << " after " << op << " at " << c << "," << r;
                if (want) {
                    ASSERT_STREQ(out.GetTextPtr(), want->c_str()) << "step " << step << " after " << op;
                }
            }
    };

    for (int step = 0; step < 4000; ++step) {
        const int op = pick(0, 99);
        const int c = pick(-2, 6);
        const long r = pick(-2, 8);
        const char* what = "";
        if (op < 40) {
            what = "set";
            CGridCell cell;
            const char* t = texts[pick(0, 7)];
            cell.SetText(t);
            ASSERT_EQ(ds.SetCell(c, r, &cell), 0);
            model.Set(c, r, t);
        } else if (op < 52) {
            what = "delete cell";
            ASSERT_EQ(ds.DeleteCell(c, r), model.DeleteCell(c, r)) << step;
        } else if (op < 60) {
            what = "delete row";
            ASSERT_EQ(ds.DeleteRow(r), model.DeleteRow(r)) << step;
        } else if (op < 68) {
            what = "insert row";
            ASSERT_EQ(ds.InsertRow(r), model.InsertRow(r)) << step;
        } else if (op < 74) {
            what = "delete column";
            ASSERT_EQ(ds.DeleteColumn(c), model.DeleteColumn(c)) << step;
        } else if (op < 80) {
            what = "insert column";
            ASSERT_EQ(ds.InsertColumn(c), model.InsertColumn(c)) << step;
        } else if (op < 90) {
            what = "text to left";
            int a = c, b = c;
            ASSERT_EQ(ds.FindTextToLeft(&a, r), model.FindTextToLeft(&b, r)) << step;
            // Compared after refusals as well, so a failed search must leave the column untouched.
            ASSERT_EQ(a, b) << step;
        } else if (op < 94) {
            what = "find";
            const int flags = pick(0, 15);
            const int col = pick(0, grid.cols - 1);
            std::string search = texts[pick(0, 7)];
            int fc = col, mc = -1;
            long fr = 0, mr = -1;
            const bool found = model.FindFirst(search, flags, col, grid.rows, grid.cols, &mc, &mr);
            ASSERT_EQ(ds.FindFirst(&search, &fc, &fr, flags), found ? 0 : 1) << step << " flags " << flags;
            if (found) {
                ASSERT_EQ(fc, mc) << step << " flags " << flags;
                ASSERT_EQ(fr, mr) << step << " flags " << flags;
            }
        } else if (op < 98) {
            what = "sort";
            const bool desc = pick(0, 1) == 1;
            ASSERT_EQ(ds.SortByColumn(c, desc ? 2 : 0), 0);
            model.SortByColumn(c, desc);
        } else {
            what = "delete all";
            ds.DeleteAll();
            model = Model{};
        }
        check(step, what);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
