#include "CheckListCtrl.h"

#include "BuiltinResources.h"
#include "WxPaint.h"

void CCheckHeaderCtrl::SetImage(int image) {
    image_ = image;
    wxListItem item;
    item.SetMask(wxLIST_MASK_IMAGE);
    item.SetImage(image);
    if (list_.GetColumnCount() > 0) list_.SetColumn(0, item);
}

void CCheckHeaderCtrl::OnItemClick(int column) {
    if (column != 0) return;
    SetImage(image_ == 2 ? 1 : 2);
    list_.CheckAll(image_ == 2);
}

bool CCheckListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
    if (!wxListCtrl::Create(parent, id, pos, size, (style & ~(wxLC_ICON | wxLC_SMALL_ICON | wxLC_LIST)) | wxLC_REPORT))
        return false;
    Bind(wxEVT_LIST_ITEM_CHECKED, &CCheckListCtrl::OnItemChecked, this);
    Bind(wxEVT_LIST_ITEM_UNCHECKED, &CCheckListCtrl::OnItemChecked, this);
    Bind(wxEVT_LIST_COL_CLICK, &CCheckListCtrl::OnColumnClick, this);
    return true;
}

int CCheckListCtrl::InitCheckHeader() {
    if (initialised_) return 1;
    images_.Create(16, 16, true, 3);
    images_.Add(LoadBuiltinBitmap(kResCheckImages, false), wxColour(255, 0, 255));
    SetImageList(&images_, wxIMAGE_LIST_SMALL);
    header_.SetImage(1);
    initialised_ = true;
    return 1;
}

void CCheckListCtrl::CheckAll(bool check) {
    checkingAll_ = true;
    for (long i = 0; i < GetItemCount(); ++i) CheckItem(i, check);
    checkingAll_ = false;
}

bool CCheckListCtrl::AllChecked() const {
    for (long i = 0; i < GetItemCount(); ++i)
        if (!IsItemChecked(i)) return false;
    return true;
}

void CCheckListCtrl::OnItemChecked(wxListEvent& event) {
    if (initialised_ && !checkingAll_) {
        const int image = AllChecked() ? 2 : 1;
        if (image != header_.GetImage()) header_.SetImage(image);
    }
    event.Skip();
}

void CCheckListCtrl::OnColumnClick(wxListEvent& event) {
    if (initialised_) header_.OnItemClick(event.GetColumn());
    event.Skip();
}
