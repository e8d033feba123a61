// CLinkListPage: the frame the Captured Links, Saved Links and Scheduler pages share: a sortable
// list filling the page above a row of two buttons, the context menu of a right click, the
// column widths kept per list id, and the page's commands (context-menu ids and private
// messages) handled as window messages.
//
// The page reads its rows once, when it is first shown (or when the Recordings window calls
// InitPage), and writes its data and column widths when it is destroyed, only when it was read.
#pragma once

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LinkListActions.h"
#include "SortListCtrl.h"

// A context-menu item; id 0 is a separator.
struct LinkPageMenuItem {
    int id;
    const char* text;
};

// The rows of a CSortableListCtrl.
class SortableListRows final : public ListRows {
public:
    explicit SortableListRows(CSortableListCtrl& list) : list_(list) {}
    int RowCount() const override { return list_.GetItemCount(); }
    std::string Cell(int row, int column) const override { return list_.GetCellText(row, column); }
    void SetCell(int row, int column, const std::string& text) override { list_.SetItemText(row, column, text); }
    int InsertRow(int row, const std::vector<std::string>& cells) override;
    void DeleteRow(int row) override { list_.DeleteItem(row); }
    void DeleteAllRows() override { list_.DeleteAllItems(); }
    bool IsSelected(int row) const override;
    void Select(int row) override { list_.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }
    std::uint32_t RowData(int row) const override { return list_.GetItemData(row); }
    void SetRowData(int row, std::uint32_t data) override { list_.SetItemData(row, data); }

private:
    CSortableListCtrl& list_;
};

class CLinkListPage : public wxPanel {
public:
    struct Layout {
        const char* caption;
        int listId;
        const char* columns;
        int leftButtonId;
        const char* leftButtonText;
        int rightButtonId;
        const char* rightButtonText;
        std::vector<LinkPageMenuItem> menu;
    };
    CLinkListPage(wxWindow* parent, Layout layout);
    ~CLinkListPage() override;

    // The page's caption in the Recordings window.
    std::string Caption() const { return layout_.caption; }
    // Reads the page's rows and restores its column widths; only the first call does anything.
    void InitPage();
    bool IsInitialised() const { return initialised_; }
    // A private message, or a context-menu command id as a message number (both parameters 0):
    // true with *result when the page takes it.
    bool OnPageMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result);

    CSortableListCtrl& List() { return *list_; }
    ListRows& Rows() { return rows_; }
    // The items of the context menu as it would be shown now.
    std::vector<LinkPageMenuItem> MenuItems();
    // The context menu as a right click shows it: each item carries its command through
    // MenuItemOfCommand, and choosing it runs the command.
    std::unique_ptr<wxMenu> BuildMenu();
    // Where the column widths go (null: the program's profile).
    void SetProfileStore(ListProfileStore* store) { list_->SetProfileStore(store); }

protected:
    virtual void FillRows() {}
    // The page's own messages and command ids.
    virtual bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) = 0;
    virtual void OnButton(int id) = 0;
    // Called before the context menu is shown: items may be relabelled.
    virtual void PrepareMenu(std::vector<LinkPageMenuItem>& /*items*/, std::vector<std::string>& /*labels*/) {}
    virtual void OnListActivated() {}
    // Writes the page's data; run once, before the column widths are stored.
    virtual void SaveData() {}
    // The destroy work (data, then column widths), once; the pages call it from their destructor.
    void DestroyPage();

private:
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnShow(wxShowEvent& event);

    Layout layout_;
    CSortableListCtrl* list_;
    SortableListRows rows_;
    std::vector<std::string> relabelled_;  // the texts MenuItems() hands out
    bool initialised_ = false;
    bool destroyed_ = false;
};
