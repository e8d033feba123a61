// CCheckListCtrl: a report-view list with check boxes on its rows and a check box in the header
// of column 0 (CCheckHeaderCtrl) that checks or unchecks every row. The caller turns the rows'
// check boxes on itself (EnableCheckBoxes).
#pragma once

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <memory>

class CCheckListCtrl;

// The header box of column 0: image 1 unchecked, image 2 checked.
class CCheckHeaderCtrl {
public:
    explicit CCheckHeaderCtrl(CCheckListCtrl& list) : list_(list) {}
    // A click on a header item; only column 0 switches the box and every row with it.
    void OnItemClick(int column);
    void SetImage(int image);
    int GetImage() const { return image_; }

private:
    CCheckListCtrl& list_;
    int image_ = 1;
};

class CCheckListCtrl : public wxListCtrl {
public:
    CCheckListCtrl() = default;
    CCheckListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = 0) {
        Create(parent, id, pos, size, style);
    }
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Once per control (later calls return 1 at once): the header box with the check images.
    int InitCheckHeader();
    bool IsInitialised() const { return initialised_; }
    CCheckHeaderCtrl& Header() { return header_; }
    // Every row checked or unchecked.
    void CheckAll(bool check);
    bool AllChecked() const;

private:
    void OnItemChecked(wxListEvent& event);
    void OnColumnClick(wxListEvent& event);

    bool initialised_ = false;
    bool checkingAll_ = false;
    wxImageList images_;
    CCheckHeaderCtrl header_{*this};
};
