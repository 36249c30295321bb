#pragma once

class QAbstractButton;
class QLabel;
class QLineEdit;

// The delivery-address fields of the order entry panel that the address search and the geocoding write.
// They belong to the main window; whoever holds this outlives none of them.
struct AddressPanel
{
    QLineEdit *edt_end_addr1_1 = nullptr;  // the address line
    QLineEdit *edt_end_addr1_2 = nullptr;  // the detail line
    QAbstractButton *btn_juso1 = nullptr;  // "주소입력"; its tag says an address was committed
    QLabel *lbl_end_addr1_split = nullptr; // hidden: area text "|" number
    QLabel *lbl_end_road1_split = nullptr; // hidden: the other form's name "|" number
    QLabel *lbl_end_xy_latlng1 = nullptr;  // hidden: customer lat "|" lng "|" X "|" Y
    QLabel *lbl_shop_xy_latlng1 = nullptr; // hidden: shop lat "|" lng "|" X "|" Y
    QLineEdit *edt_delivery_distance1 = nullptr;
};

struct AddressCommit;
// Writes a committed address into the panel's fields and hidden labels; the tag is left to the caller.
void writeAddressCommit(const AddressPanel &panel, const AddressCommit &chosen);

// The integer tag a dialog reports its outcome through, kept on the button that opened it.
int buttonTag(const QAbstractButton *button);
void setButtonTag(QAbstractButton *button, int tag);
