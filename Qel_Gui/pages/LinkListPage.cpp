/*
 * Gives the list pages their common frame and life cycle, with the derived page supplying the
 * rows, messages and saving through virtual methods. The constructor only builds and binds the
 * controls; InitPage fills the list on first show, and DestroyPage saves it once. Menu choices and
 * private messages both go through OnPageMessage to the derived OnMessage, while the buttons go to
 * OnButton.
 */
#include "LinkListPage.h"

#include <wx/sizer.h>

#include "DialogSupport.h"
#include "MainDialogLogic.h"

int SortableListRows::InsertRow(int row, const std::vector<std::string>& cells) {
    const int count = list_.GetItemCount();
    return list_.InsertRow(row < 0 ? 0 : (row > count ? count : row), cells);
}

bool SortableListRows::IsSelected(int row) const {
    return list_.GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED;
}

// The members are initialised in declaration order, which matters here: list_ takes its id from
// layout_, and rows_ refers to *list_. FillRows cannot be called from this constructor, as the
// derived page does not exist yet.
CLinkListPage::CLinkListPage(wxWindow* parent, Layout layout)
    : wxPanel(parent, wxID_ANY), layout_(std::move(layout)),
      list_(new CSortableListCtrl(this, layout_.listId, wxDefaultPosition, wxSize(400, 240), wxLC_REPORT)),
      rows_(*list_) {
    SetLabel(ToWx(layout_.caption));
    list_->SetColumns(layout_.columns);  // full-row selection is the report view's own
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, layout_.leftButtonId, layout_.leftButtonText), 1, wxEXPAND | wxRIGHT, 4);
    buttons->Add(new wxButton(this, layout_.rightButtonId, layout_.rightButtonText), 1, wxEXPAND);
    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(list_, 1, wxEXPAND | wxALL, 4);
    page->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
    SetSizer(page);

    list_->Bind(wxEVT_CONTEXT_MENU, &CLinkListPage::OnContextMenu, this);
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnListActivated(); });
    Bind(wxEVT_MENU, &CLinkListPage::OnMenu, this);
    Bind(wxEVT_SHOW, &CLinkListPage::OnShow, this);
    for (int id : {layout_.leftButtonId, layout_.rightButtonId})
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { OnButton(event.GetId()); }, id);
}

// By now the derived part is gone, so SaveData would reach the empty base version. A page with
// data must call DestroyPage in its own destructor, after which this call does nothing.
CLinkListPage::~CLinkListPage() { DestroyPage(); }

void CLinkListPage::InitPage() {
    if (initialised_) return;
    // Set before the work, so a nested call during FillRows does not fill the list twice.
    initialised_ = true;
    list_->RestoreColumnWidths();
    FillRows();
}

void CLinkListPage::DestroyPage() {
    // A page that was never initialised must not save, since its list was never filled.
    if (!initialised_ || destroyed_) return;
    destroyed_ = true;
    SaveData();
    list_->StoreColumnWidths();
}

bool CLinkListPage::OnPageMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, long* result) {
    long ignored = 0;
    // OnMessage is handed a writable result even when the caller passes null.
    return OnMessage(message, wParam, lParam, result != nullptr ? result : &ignored);
}

std::vector<LinkPageMenuItem> CLinkListPage::MenuItems() {
    std::vector<LinkPageMenuItem> items = layout_.menu;
    std::vector<std::string> labels;
    for (const LinkPageMenuItem& item : items) labels.emplace_back(item.text != nullptr ? item.text : "");
    PrepareMenu(items, labels);
    // The item texts point into relabelled_, so they hold only until the next MenuItems call.
    // PrepareMenu must leave labels with at least one entry per item, because the loop below
    // indexes both alike.
    relabelled_.swap(labels);
    for (std::size_t i = 0; i < items.size(); ++i) items[i].text = relabelled_[i].c_str();
    return items;
}

std::unique_ptr<wxMenu> CLinkListPage::BuildMenu() {
    auto menu = std::make_unique<wxMenu>();
    for (const LinkPageMenuItem& item : MenuItems()) {
        if (item.id == 0)
            menu->AppendSeparator();
        else
            menu->Append(MenuItemOfCommand(item.id), ToWx(item.text));
    }
    return menu;
}

void CLinkListPage::OnContextMenu(wxContextMenuEvent&) {
    std::unique_ptr<wxMenu> menu = BuildMenu();
    // PopupMenu does not take ownership, so the unique_ptr keeps the menu alive during the call
    // and frees it afterwards.
    PopupMenu(menu.get());
}

void CLinkListPage::OnMenu(wxCommandEvent& event) {
    long result = 0;
    // The menu id is turned back into the command that BuildMenu encoded; a command the page does
    // not take is skipped so that other handlers can see it.
    if (!OnPageMessage(static_cast<unsigned>(CommandOfMenuItem(event.GetId())), 0, 0, &result)) event.Skip();
}

void CLinkListPage::OnShow(wxShowEvent& event) {
    if (event.IsShown()) InitPage();
    event.Skip();
}
