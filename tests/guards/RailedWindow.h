#pragma once

#include "app/GuardRails.h"
#include "board/OrderBoard.h"
#include "board/PostQueue.h"
#include "link/ManagerLink.h"
#include "service/WebPost.h"
#include "widgets/StringGrid.h"

#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <memory>

// A window with a status bar, a board and the guard rails on them, as the main window has them.
struct RailedWindow
{
    explicit RailedWindow(ManagerLink *link = nullptr)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(&grid);
        layout->addWidget(&statusBar);
        rails = std::make_unique<GuardRails>(
            GuardRails::Parts{&window, &statusBar, &board, link, nullptr, nullptr});
        // A whole load that fails is tried again only where a case ends the pause.
        board.setWholeLoadRetryDelays(std::chrono::hours(1), std::chrono::hours(1));
    }
    ~RailedWindow()
    {
        // The grid and the status bar are members; they leave the window's layout before it goes.
        grid.setParent(nullptr);
        statusBar.setParent(nullptr);
    }

    TWebPost selectPost;
    PostQueue queue{&selectPost};
    StringGrid grid;
    QStatusBar statusBar;
    OrderBoard board{&grid, &queue};
    QWidget window;
    std::unique_ptr<GuardRails> rails;
};
