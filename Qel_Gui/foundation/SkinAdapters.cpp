/*
 * Connects the skin engine and the window-free code to the running program. The skin classes
 * forward each call when it is made, so a getter returns what g_GuiSettings holds at that moment.
 * OpenIni makes a new reader per file and gives its ownership to the caller. The message sinks
 * turn plain UTF-8 text and MB_ type bits into the program's own message call or a wxWidgets box.
 */
#include "SkinAdapters.h"

#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include "GuiHelpers.h"
#include "GuiSettings.h"
#include "IniFile.h"

// Defined only here, so the header can hold a shared_ptr to it without including IniFile.h; the
// shared_ptr keeps the deleter made in the constructor below.
class IniReaderSkinSource::Reader : public CIniReader {
public:
    using CIniReader::CIniReader;
};

IniReaderSkinSource::IniReaderSkinSource(const std::string& path) : reader_(std::make_shared<Reader>(path)) {}

int IniReaderSkinSource::GetInt(const std::string& section, const std::string& key, int def) {
    return reader_->GetInt(section, key, def);
}

std::string IniReaderSkinSource::GetString(const std::string& section, const std::string& key, const std::string& def) {
    return reader_->GetString(section, key, def);
}

std::string GuiSettingsSkinView::SkinsFolder() { return g_GuiSettings.SkinsFolder; }

std::string GuiSettingsSkinView::ConfigFileName() {
    std::string name;
    GetFileNameFromUrl(g_GuiSettings.SkinConfigFile, &name);
    return name;
}

int GuiSettingsSkinView::XPosition() { return g_GuiSettings.XPosition; }
int GuiSettingsSkinView::YPosition() { return g_GuiSettings.YPosition; }

std::unique_ptr<SkinIniSource> GuiSettingsSkinView::OpenIni(const std::string& path) {
    return std::make_unique<IniReaderSkinSource>(path);
}

// The text goes in as an argument, not as the format, so a percent sign in it is shown as it is.
void AppMessageSink::ShowAppMessage(const std::string& text) { ::ShowAppMessage("%s", text.c_str()); }

// Bits 0-3 choose the buttons, bits 4-7 the icon and bits 8-11 the default button. Example: 0x124
// gives wxYES_NO, wxICON_QUESTION and wxNO_DEFAULT.
long WxMessageSink::StyleOfType(unsigned type) {
    long style = 0;
    switch (type & 0xF) {
        case 1: style = wxOK | wxCANCEL; break;        // MB_OKCANCEL
        case 3: style = wxYES_NO | wxCANCEL; break;    // MB_YESNOCANCEL
        case 4: style = wxYES_NO; break;               // MB_YESNO
        case 5: style = wxOK | wxCANCEL; break;        // MB_RETRYCANCEL, nearest wx buttons
        default: style = wxOK; break;
    }
    switch (type & 0xF0) {
        case 0x10: style |= wxICON_ERROR; break;
        case 0x20: style |= wxICON_QUESTION; break;
        case 0x30: style |= wxICON_WARNING; break;
        case 0x40: style |= wxICON_INFORMATION; break;
        default: break;
    }
    // 0x100 makes the second button the default: No in a box with Yes and No, otherwise Cancel.
    if ((type & 0xF00) == 0x100) style |= (style & wxYES_NO) ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
    return style;
}

void WxMessageSink::ShowAppMessage(const std::string& caption, const std::string& text) {
    const wxString title = wxString::FromUTF8(caption);
    // A message box already showing with this caption is raised instead of opening another; only
    // the caption is compared, and the new text is not shown.
    for (wxWindow* window : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(window);
        if (top != nullptr && top->IsShown() && dynamic_cast<wxMessageDialog*>(top) != nullptr && top->GetTitle() == title) {
            top->Raise();
            return;
        }
    }
    wxMessageBox(wxString::FromUTF8(text), title, wxOK);
}

void WxMessageSink::ShowMessageBox(unsigned type, const std::string& caption, const std::string& text) {
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), StyleOfType(type));
}
