/*
 * Shows rows of text in a report-view list, keeps a second copy of the texts for sorting, and
 * saves the column widths as a profile entry. Each item's data is a raw pointer to a row object
 * owned by rows_, so adding or deleting must change the control and rows_ together. A header click
 * goes through OnColumnClick to Sort, which has the control pass those pointers to CompareRows.
 * Create must succeed before Sort, since it makes the header object, and the columns must be set
 * before rows are added or widths restored.
 */
#include "SortListCtrl.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

#include "HyperLinkLogic.h"
#include "IniFile.h"
#include "WxPaint.h"
#include "registry.h"

IniProfileStore::IniProfileStore() : file_(corvasso::registry::UserConfigFolder() + "/Corvasso.ini") {}

std::optional<std::vector<std::uint8_t>> IniProfileStore::GetProfileBinary(const std::string& section,
                                                                           const std::string& entry) {
    if (!IniKeyExists(entry, section, file_)) return std::nullopt;
    return ColumnWidthsFromProfileText(GetIniValue(entry, section, file_));
}

bool IniProfileStore::WriteProfileBinary(const std::string& section, const std::string& entry,
                                         const std::vector<std::uint8_t>& value) {
    std::vector<IniRecord> records;
    // The load is a probe that the file can be read: records is not used afterwards, and the file
    // is created when the load fails.
    if (!LoadIniFile(file_, records) && !CreateIniFile(file_)) return false;
    return SetIniValue(entry, ColumnWidthsToProfileText(value), section, file_);
}

void CArrowHeaderCtrl::SetSortArrow(int column, bool ascending) {
    sortColumn_ = column;
    ascending_ = ascending;
    if (column >= 0 && column < list_.GetColumnCount()) list_.ShowSortIndicator(column, ascending);
}

void CArrowHeaderCtrl::DrawItem(wxDC& dc, const wxRect& item, const wxString& text, int format, bool pressed,
                                bool sorted, bool ascending) {
    const wxDCClipper clip(dc, item);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(item);
    // q is the unit of the layout. For a sorted item at 0,0 of 100 by 20, q is 5, the text gets x
    // from 5 to 79, and the triangle spans x 84 to 94 and y 5 to 14.
    const int q = item.height / 4;
    wxRect area = item;
    if (pressed) area.Offset(1, 2);
    if (sorted) area.width -= 3 * q;
    area.Deflate(q, 0);
    std::uint32_t flags = kTextSingleLine | kTextVCenter | kTextEndEllipsis | kTextNoPrefix;
    if (format == wxLIST_FORMAT_CENTRE) flags |= kTextCenter;
    else if (format == wxLIST_FORMAT_RIGHT) flags |= kTextRight;
    DrawTextInRect(dc, text.Left(255), area, flags);
    if (!sorted) return;
    // The triangle in the space reserved at the right, q from the top and the bottom.
    const int right = item.GetRight() - q;
    const int left = right - 2 * q;
    const int top = item.y + q, bottom = item.GetBottom() - q;
    const int mid = (left + right) / 2;
    const wxPen light(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    const wxPen shadow(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    if (ascending) {
        dc.SetPen(shadow);
        dc.DrawLine(mid, top, left, bottom);
        dc.SetPen(light);
        dc.DrawLine(mid, top, right, bottom);
        // DrawLine leaves out its end point, so right + 1 is needed to paint the corner pixel.
        dc.DrawLine(left, bottom, right + 1, bottom);
    } else {
        dc.SetPen(shadow);
        dc.DrawLine(left, top, right + 1, top);
        dc.DrawLine(left, top, mid, bottom);
        dc.SetPen(light);
        dc.DrawLine(right, top, mid, bottom);
    }
    dc.SetPen(wxNullPen);
}

bool CSortableListCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
    // The view modes exclude each other, so the caller's icon or list mode is removed before
    // report mode is added.
    if (!wxListCtrl::Create(parent, id, pos, size, (style & ~(wxLC_ICON | wxLC_SMALL_ICON | wxLC_LIST)) | wxLC_REPORT))
        return false;
    header_ = std::make_unique<CArrowHeaderCtrl>(*this);
    Bind(wxEVT_LIST_COL_CLICK, &CSortableListCtrl::OnColumnClick, this);
    return true;
}

bool CSortableListCtrl::SetColumns(const ListColumnSpec& spec) {
    for (const ListColumn& column : ParseListColumnSpec(spec)) {
        if (InsertColumn(GetColumnCount(), wxString::FromUTF8(column.name), wxLIST_FORMAT_LEFT, column.width) < 0)
            return false;
        ++columnCount_;
    }
    return true;
}

SortableRowData* CSortableListCtrl::Row(int item) const {
    if (item < 0 || item >= GetItemCount()) return nullptr;
    // The qualified call reads the raw pointer; this class's own GetItemData returns the user's
    // number instead.
    return reinterpret_cast<SortableRowData*>(wxListCtrl::GetItemData(item));
}

void CSortableListCtrl::Forget(SortableRowData* row) {
    // Searches by address because rows_ keeps the order of insertion, which sorting or inserting
    // in the middle makes differ from the item order.
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [row](const auto& p) { return p.get() == row; }), rows_.end());
}

int CSortableListCtrl::AddRow(const std::vector<std::string>& texts) { return InsertRow(GetItemCount(), texts); }

int CSortableListCtrl::InsertRow(int index, const std::vector<std::string>& texts) {
    if (static_cast<int>(texts.size()) != GetColumnCount() || texts.empty()) return -1;
    index = std::clamp(index, 0, GetItemCount());
    const long item = InsertItem(index, wxString::FromUTF8(texts[0]));
    if (item < 0) return -1;
    for (size_t c = 1; c < texts.size(); ++c) SetItem(item, static_cast<int>(c), wxString::FromUTF8(texts[c]));
    auto row = std::make_unique<SortableRowData>();
    row->texts = texts;
    wxListCtrl::SetItemPtrData(item, reinterpret_cast<wxUIntPtr>(row.get()));
    // Moving the unique_ptr, or growing rows_ later, does not move the row itself, so the pointer
    // in the item stays valid.
    rows_.push_back(std::move(row));
    return static_cast<int>(item);
}

bool CSortableListCtrl::SetItemText(int item, int subItem, const std::string& text) {
    SortableRowData* row = Row(item);
    if (row == nullptr || subItem < 0 || subItem >= static_cast<int>(row->texts.size())) return false;
    // The control is changed first, so a refused change leaves the kept copy as it was.
    if (!SetItem(item, subItem, wxString::FromUTF8(text))) return false;
    row->texts[static_cast<size_t>(subItem)] = text;
    return true;
}

bool CSortableListCtrl::SetItemData(int item, std::uint32_t data) {
    SortableRowData* row = Row(item);
    if (row == nullptr) return false;
    row->userData = data;
    return true;
}

std::uint32_t CSortableListCtrl::GetItemData(int item) const {
    const SortableRowData* row = Row(item);
    return row ? row->userData : 0;
}

std::string CSortableListCtrl::GetCellText(int item, int column) const {
    const SortableRowData* row = Row(item);
    if (row == nullptr || column < 0 || column >= static_cast<int>(row->texts.size())) return {};
    return row->texts[static_cast<size_t>(column)];
}

bool CSortableListCtrl::DeleteItem(int item) {
    // Taken before the deletion, because afterwards the same index names the following row.
    SortableRowData* row = Row(item);
    if (row == nullptr) return false;
    const bool deleted = wxListCtrl::DeleteItem(item);
    Forget(row);
    return deleted;
}

bool CSortableListCtrl::DeleteAllItems() {
    const bool deleted = wxListCtrl::DeleteAllItems();
    rows_.clear();
    return deleted;
}

namespace {

struct SortContext {
    int column;
    bool ascending;
};

int wxCALLBACK CompareRows(wxIntPtr a, wxIntPtr b, wxIntPtr data) {
    const auto* context = reinterpret_cast<const SortContext*>(data);
    const auto* rowA = reinterpret_cast<const SortableRowData*>(a);
    const auto* rowB = reinterpret_cast<const SortableRowData*>(b);
    const size_t c = static_cast<size_t>(context->column);
    // A row without this cell compares as an empty text, which ranks as a number of value 0.
    static const std::string empty;
    const std::string& ta = c < rowA->texts.size() ? rowA->texts[c] : empty;
    const std::string& tb = c < rowB->texts.size() ? rowB->texts[c] : empty;
    return CompareListRows(ta, tb, context->ascending);
}

}  // namespace

void CSortableListCtrl::Sort(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    header_->SetSortArrow(column, ascending);
    // The context can live on the stack because SortItems finishes before it returns. Rows added
    // or changed later are not moved until the next Sort.
    SortContext context{column, ascending};
    SortItems(CompareRows, reinterpret_cast<wxIntPtr>(&context));
}

void CSortableListCtrl::OnColumnClick(wxListEvent& event) {
    const int column = event.GetColumn();
    if (column >= 0) Sort(column, SortAscendingAfterClick(column, sortColumn_, sortAscending_));
    event.Skip();
}

ListProfileStore& CSortableListCtrl::Profile() {
    // A store set by the caller wins and is not owned here. The ini store is made on first need
    // and kept for later calls.
    if (profile_ != nullptr) return *profile_;
    if (!ownProfile_) ownProfile_ = std::make_unique<IniProfileStore>();
    return *ownProfile_;
}

bool CSortableListCtrl::RestoreColumnWidths() {
    // The window id is the entry's name, so the list needs the same id in each run, and two lists
    // with one id share their widths.
    const auto record = Profile().GetProfileBinary("OurListCtrls", std::to_string(GetId()));
    if (!record) return false;
    const auto widths = DecodeColumnWidths(*record);
    // Widths for another number of columns are ignored: a record of 3 on a list of 2 changes
    // nothing, yet the result is true because a record was found.
    if (widths && static_cast<int>(widths->size()) == GetColumnCount())
        for (size_t c = 0; c < widths->size(); ++c) SetColumnWidth(static_cast<int>(c), (*widths)[c]);
    return true;
}

void CSortableListCtrl::StoreColumnWidths() {
    std::vector<int> widths;
    for (int c = 0; c < GetColumnCount(); ++c) widths.push_back(GetColumnWidth(c));
    Profile().WriteProfileBinary("OurListCtrls", std::to_string(GetId()), EncodeColumnWidths(widths));
}
