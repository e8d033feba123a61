// The program's side of the skin engine's interfaces: the INI reader on "skin_config.ini", the
// settings in g_GuiSettings, and ShowAppMessage; and the program's message boxes on wxWidgets
// for the window-free code (GuiServices' MessageSink).
#pragma once

#include <memory>
#include <string>

#include "GuiServices.h"
#include "SkinLogic.h"

class IniReaderSkinSource : public SkinIniSource {
public:
    explicit IniReaderSkinSource(const std::string& path);
    int GetInt(const std::string& section, const std::string& key, int def) override;
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) override;

private:
    class Reader;
    std::shared_ptr<Reader> reader_;
};

// The skins folder, the configuration file name (the file-name part of SkinConfigFile) and the
// window position of g_GuiSettings.
class GuiSettingsSkinView : public SkinSettingsView {
public:
    std::string SkinsFolder() override;
    std::string ConfigFileName() override;
    int XPosition() override;
    int YPosition() override;
    std::unique_ptr<SkinIniSource> OpenIni(const std::string& path) override;
};

class AppMessageSink : public SkinMessageSink {
public:
    void ShowAppMessage(const std::string& text) override;
};

// Message boxes on wxWidgets: an OK box with the caption, or the box of the MB_ type.
class WxMessageSink : public MessageSink {
public:
    void ShowAppMessage(const std::string& caption, const std::string& text) override;
    void ShowMessageBox(unsigned type, const std::string& caption, const std::string& text) override;
    // The wx style of a box of the MB_ type (buttons, icon, default button).
    static long StyleOfType(unsigned type);
};
