#pragma once

#include "service/OrderReply.h"
#include "widgets/StringGrid.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

// A reply of many orders (the whole board, a completed-order search) read into grid rows away from the
// window, then shown in one step: read on the window's thread, a busy centre's board would freeze the
// window while the agent types.
struct GridRead
{
    // The reply said it holds rows; otherwise the grid is left as it is.
    bool succeeded = false;
    // The data rows to show: those read, and after an order that could not be written, empty ones.
    std::vector<GridRow> rows;
    // What stopped the reading, given to the caller once the rows are shown.
    std::exception_ptr error;
};

// One record's members (trimmed bytes, in the order asked) made into a grid row; DeskError for a record
// it cannot make whole, once the row holds what could be made. `utf8`: the members are UTF-8 of whole
// characters, as the one-pass reading hands them (GridRow::assign need not look at them again).
using MakeGridRow = std::function<void(GridRow &row, int index, const QByteArrayView *members, bool utf8)>;

// Reads a reply of many orders into one row per record; runs on any thread and throws nothing. A reply
// whose bytes are all UTF-8 is read in one pass with simdjson and its rows made as it goes; RapidJSON
// reads the rest (`first` = RapidJson: only RapidJSON), and the rows are the same either way. The rows
// are read before any grid is sized: a reply of many rows that cannot be read (a flood of empty objects)
// then never makes a grid of that many empty rows. When a row lacks a member, the rows before it are made
// and the grid holds just those; after a record `make` could not make whole, the rows stay empty.
GridRead readGridRows(const QByteArray &bytes, const QList<QByteArray> &members, const MakeGridRow &make,
                      OrderReply::Reader first = OrderReply::Reader::Simdjson);

// readGridRows on a worker thread. The rows come back as they are, never copied: a copy of tens of
// thousands of rows would cost the window what reading them elsewhere saves.
QFuture<std::shared_ptr<GridRead>> readGridRowsElsewhere(std::function<GridRead()> read);

// Puts the rows read in place as one reset of the grid (at least one row), then rethrows what stopped the
// reading: the rows before it stay shown, as the agent saw them before the fault.
void showGridRead(StringGridModel *model, GridRead read);
