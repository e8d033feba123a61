// The small modal dialogs: About, the credential question of a server, the radio account,
// renaming a recording, a recording's length limit, the part of an on-demand stream to record,
// adding or changing a saved link, and Find Text. Each is built on its caller's stack with its
// values, run with DoModal and read after kIdOk.
#pragma once

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "DialogSupport.h"
#include "SmallDialogsLogic.h"

class CLinkStatic;

// "About": the product, its version and rights, and the link to its home page.
class CAboutDlg : public CPageDialog {
public:
    enum : int { kIdIcon = 124, kIdLink = 1025, kIdRights = 1027, kIdSpare = 1028, kIdProduct = 1103 };
    CAboutDlg();  // no owner window
    CLinkStatic* Link() { return link_; }

private:
    CLinkStatic* link_;
};

// "User Name and Password Required". The password is never traced, kept only until the dialog
// is destroyed (then wiped), and typed into a masked field.
class CUserPasswordDlg : public CPageDialog {
public:
    enum : int { kIdHost = 1169, kIdUser = 1170, kIdPassword = 1171 };
    CUserPasswordDlg(wxWindow* parent, const std::string& host);
    ~CUserPasswordDlg() override;
    const std::string& UserName() const { return user_; }
    const std::string& Password() const { return password_; }

private:
    void OnOk(wxCommandEvent& event);
    wxTextCtrl* userEdit_;
    wxTextCtrl* passwordEdit_;
    std::string user_, password_;
};

// The credential asker of UM_GET_AUTH_INFO (EngineCallbacks' CredentialAsker with the parent
// bound): true with the entered texts after OK.
bool AskUserPassword(wxWindow* parent, const std::string& host, std::string* user, std::string* password);

// "Record XM Online": channel, login and password of the radio account (g_GuiSettings); OK
// stores them and builds the channel's address.
class CRecordXmOnlineDlg : public CPageDialog {
public:
    enum : int { kIdPassword = 1015, kIdChannel = 1172, kIdLogin = 1178 };
    explicit CRecordXmOnlineDlg(wxWindow* parent);
    ~CRecordXmOnlineDlg() override;
    const std::string& ChannelUrl() const { return url_; }

private:
    void OnOk(wxCommandEvent& event);
    wxTextCtrl* channel_;
    wxTextCtrl* login_;
    wxTextCtrl* password_;
    std::string url_;
};

// "Rename File".
class CRenameFileDlg : public CPageDialog {
public:
    enum : int { kIdName = 1190 };
    CRenameFileDlg(wxWindow* parent, const std::string& name);
    const std::string& Name() const { return name_; }

private:
    void OnOk(wxCommandEvent& event);
    wxTextCtrl* edit_;
    std::string name_;
};

// "Recording Duration": the length limit of a recording in hours and minutes.
class CRecordingDurationDlg : public CPageDialog {
public:
    enum : int { kIdHours = 1216, kIdFile = 1217, kIdMinutes = 1218 };
    CRecordingDurationDlg(wxWindow* parent, long long limitSeconds, const std::string& fileLabel);
    long long LimitSeconds() const { return limit_; }

private:
    void OnOk(wxCommandEvent& event);
    wxTextCtrl* hours_;
    wxTextCtrl* minutes_;
    long long limit_;
};

// "Timed Recording": the start and end of the part of an on-demand stream to record.
class CTimedRecordingDlg : public CPageDialog {
public:
    enum : int {
        kIdStartHours = 1216, kIdEndHours = 1217, kIdStartMinutes = 1218, kIdStartSeconds = 1219,
        kIdEndMinutes = 1220, kIdEndSeconds = 1221,
    };
    explicit CTimedRecordingDlg(wxWindow* parent);
    int StartSeconds() const { return start_; }
    int EndSeconds() const { return end_; }
    int LengthSeconds() const { return end_ - start_; }

private:
    void OnOk(wxCommandEvent& event);
    wxTextCtrl* edits_[6];  // start h, m, s, end h, m, s
    int start_ = 0, end_ = 0;
};

// "Add / Change URL".
class CAddChangeUrlDlg : public CPageDialog {
public:
    enum : int { kIdUrl = 1223, kIdFileName = 1224, kIdExtension = 1225 };
    CAddChangeUrlDlg(wxWindow* parent, const std::string& url, const std::string& fileName, const std::string& extension);
    const std::string& Url() const { return url_; }
    const std::string& FileName() const { return fileName_; }
    const std::string& Extension() const { return extension_; }

private:
    void OnOk(wxCommandEvent& event);
    wxTextCtrl* urlEdit_;
    wxTextCtrl* nameEdit_;
    wxTextCtrl* extensionEdit_;
    std::string url_, fileName_, extension_;
};

// "Find Text": "Find Text" searches the owning page's list and never closes; Cancel closes.
class CFindTextDlg : public CPageDialog {
public:
    enum : int { kIdText = 1226 };
    CFindTextDlg(wxWindow* parent, FindTextTarget* page);

private:
    void OnFind(wxCommandEvent& event);
    FindTextTarget* page_;
    wxTextCtrl* text_;
    FindTextSearch search_;
};
