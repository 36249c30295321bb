#pragma once

// A number box as the agent sees it: the text it shows, what a screen reader reads of it, and whether the
// whole text fits the room left of its suffix. A text wider than that room is scrolled, and the agent
// sees only its tail.

#include "widgets/MoneyEdit.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

namespace entrytest {

struct ShownNumber
{
    QString text;
    QString read;
    bool whole = false;
};

inline ShownNumber shownNumber(MoneyEdit *box)
{
    ShownNumber shown;
    shown.text = box->text();
    if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box))
        shown.read = accessible->text(QAccessible::Value);
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = box->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                               .marginsRemoved(box->textMargins());
    // The line edit keeps a margin of two pixels on each side of its text.
    const int room = contents.width() - 4;
    shown.whole = box->fontMetrics().horizontalAdvance(shown.text) <= room;
    return shown;
}

} // namespace entrytest
