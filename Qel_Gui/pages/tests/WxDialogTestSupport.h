// Helpers of the dialog window tests: a parent frame, and the events a user's clicks and picks
// send, delivered through the controls so that the dialogs' own bindings run.
#pragma once

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include "PagesTestSupport.h"

namespace pages_testing {

// While it lives, a toolkit assertion fails the running test instead of opening a box that
// waits for a click.
class AssertionsFailTheTest {
public:
    AssertionsFailTheTest()
        : previous_(wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                                          const wxString& msg) {
              ADD_FAILURE() << file << ":" << line << ": " << cond << " " << msg;
          })) {}
    ~AssertionsFailTheTest() { wxSetAssertHandler(previous_); }
    AssertionsFailTheTest(const AssertionsFailTheTest&) = delete;
    AssertionsFailTheTest& operator=(const AssertionsFailTheTest&) = delete;

private:
    wxAssertHandler_t previous_;
};

// Zeroed settings and empty lists (PagesTest) and a shown parent frame.
class DialogTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(0, 0), wxSize(300, 200));  // wx owns it
        frame->Show();
    }
    void TearDown() override {
        frame->Destroy();
        wxTheApp->ProcessIdle();
        PagesTest::TearDown();
    }

    template <typename T>
    static T* Control(wxWindow& dialog, int id) {
        auto* control = dynamic_cast<T*>(dialog.FindWindow(id));
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    static void Click(wxWindow& dialog, int id) {
        wxWindow* button = dialog.FindWindow(id);
        ASSERT_NE(button, nullptr) << "button " << id;
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
    static void Pick(wxComboBox* combo, int row) {
        combo->SetSelection(row);
        wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
        event.SetInt(row);
        event.SetEventObject(combo);
        combo->ProcessWindowEvent(event);
    }
    static void Choose(wxChoice* choice, int row) {
        choice->SetSelection(row);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetInt(row);
        event.SetEventObject(choice);
        choice->ProcessWindowEvent(event);
    }
    static void Check(wxCheckBox* box, bool on) {
        box->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetInt(on ? 1 : 0);
        event.SetEventObject(box);
        box->ProcessWindowEvent(event);
    }
    static std::vector<std::string> ComboRows(wxComboBox* combo) {
        std::vector<std::string> rows;
        for (unsigned i = 0; i < combo->GetCount(); ++i) rows.push_back(combo->GetString(i).ToStdString(wxConvUTF8));
        return rows;
    }
    static std::string Text(wxTextEntry* entry) { return entry->GetValue().ToStdString(wxConvUTF8); }

    wxFrame* frame = nullptr;
};

}  // namespace pages_testing
