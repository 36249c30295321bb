#pragma once

#include <QtGlobal>

#include <vector>

// The keys of board rows copied out of the board, so that they sort without it: on a worker thread while
// the board goes on changing, or at once for a few rows.
struct KeyCopies
{
    int column = -1;
    bool numbers = false;
    // The board's rows; -1 for a row that went after its key was copied.
    std::vector<int> rows;
    // Numbers with their sign bit flipped, so that they order as unsigned.
    std::vector<quint64> values;
    // Texts side by side: the sort reads them again at each eight bytes it goes deeper.
    std::vector<char> bytes;
    std::vector<qsizetype> ends;
};

// The rows of the copies in the order of their keys, ascending or descending; rows whose keys are alike
// go in the board's order, in either direction. Numbers sort as numbers; texts as their UTF-8 bytes,
// which is the order of the characters they encode, eight bytes at a time.
std::vector<int> sortKeyCopies(KeyCopies keys, bool ascending);
