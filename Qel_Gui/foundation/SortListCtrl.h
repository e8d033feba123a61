// CSortableListCtrl: a report-view list whose columns come from one text (ListColumnSpec),
// that keeps a private copy of every cell's text with each row, sorts by a clicked column with
// an arrow in the header, and stores its column widths in the program's profile.
#pragma once

#include <wx/listctrl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SortListLogic.h"

// The item data of every row: one copy of each cell's text and the user's data.
struct SortableRowData {
    std::vector<std::string> texts;
    std::uint32_t userData = 0;
};

// Binary values of the program's profile (the list widths live in section "OurListCtrls").
class ListProfileStore {
public:
    virtual ~ListProfileStore() = default;
    virtual std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                                      const std::string& entry) = 0;
    virtual bool WriteProfileBinary(const std::string& section, const std::string& entry,
                                    const std::vector<std::uint8_t>& value) = 0;
};

// The profile file "Corvasso.ini" of the per-user config folder (or a given file).
class IniProfileStore : public ListProfileStore {
public:
    IniProfileStore();
    explicit IniProfileStore(std::string file) : file_(std::move(file)) {}
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                              const std::string& entry) override;
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<std::uint8_t>& value) override;

private:
    std::string file_;
};

class CSortableListCtrl;

// The header's sort arrow. The list's own header draws the toolkit's arrow at the sorted
// column; DrawItem paints one header item with the arrow for headers that are drawn by hand.
class CArrowHeaderCtrl {
public:
    explicit CArrowHeaderCtrl(wxListCtrl& list) : list_(list) {}
    void SetSortArrow(int column, bool ascending);
    int GetSortColumn() const { return sortColumn_; }
    bool IsAscending() const { return ascending_; }
    // Paints a header item: face colour, the text on one line with an ellipsis, and for the
    // sorted column a triangle, apex up when ascending, down when descending.
    static void DrawItem(wxDC& dc, const wxRect& item, const wxString& text, int format, bool pressed, bool sorted,
                         bool ascending);

private:
    wxListCtrl& list_;
    int sortColumn_ = -1;
    bool ascending_ = true;
};

class CSortableListCtrl : public wxListCtrl {
public:
    CSortableListCtrl() = default;
    CSortableListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0) {
        Create(parent, id, pos, size, style);
    }
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    bool SetColumns(const ListColumnSpec& spec);
    // One text per column, exactly; -1 otherwise.
    int AddRow(const std::vector<std::string>& texts);
    int InsertRow(int index, const std::vector<std::string>& texts);
    bool SetItemText(int item, int subItem, const std::string& text);
    bool SetItemData(int item, std::uint32_t data);
    std::uint32_t GetItemData(int item) const;
    bool DeleteItem(int item);
    bool DeleteAllItems();
    void Sort(int column, bool ascending);
    bool RestoreColumnWidths();
    void StoreColumnWidths();

    // The kept copy of a cell (empty for a cell that does not exist).
    std::string GetCellText(int item, int column) const;
    int GetSortColumn() const { return sortColumn_; }
    bool IsSortAscending() const { return sortAscending_; }
    CArrowHeaderCtrl& Header() { return *header_; }
    // Where the column widths go; null takes "Corvasso.ini" in the per-user config folder.
    void SetProfileStore(ListProfileStore* store) { profile_ = store; }

private:
    void OnColumnClick(wxListEvent& event);
    SortableRowData* Row(int item) const;
    void Forget(SortableRowData* row);
    ListProfileStore& Profile();

    std::unique_ptr<CArrowHeaderCtrl> header_;
    int columnCount_ = 0;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    std::vector<std::unique_ptr<SortableRowData>> rows_;
    ListProfileStore* profile_ = nullptr;
    std::unique_ptr<ListProfileStore> ownProfile_;
};
