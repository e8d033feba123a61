// Compiled, not run: each REJECT_n case must fail to compile, and the file without one must
// compile. The traces and messages of the GUI only take constant formats that match their
// arguments, so data (a URL holding "%20s") can never be taken for a format.
#include <string>

#include "GuiHelpers.h"

void Uses(const char* url, int number, long long big, const std::string& text) {
    UiTrace(-1, "Click 'Start'. ");
    UiTrace(4, "Key: LoadQelCore enter . %s(%u)", url, 12u);
    UiTrace(5, "Debug: %d %lld %5.1f %p %%", number, big, 1.5, static_cast<const void*>(url));
    ShowAppMessage("Failed to start downloading %s", url);
    ShowAppMessageBox(0x30, "%s", text.c_str());
#if defined(REJECT_1)
    UiTrace(-1, url);  // a format that is data
#elif defined(REJECT_2)
    UiTrace(-1, "%s", text);  // an object where a C text is wanted
#elif defined(REJECT_3)
    UiTrace(-1, "%d", big);  // a 64-bit number for a 32-bit conversion
#elif defined(REJECT_4)
    ShowAppMessage("%s %s", url);  // too few arguments
#elif defined(REJECT_5)
    ShowAppMessage("%s", url, number);  // too many
#elif defined(REJECT_6)
    UiTrace(-1, "%n", &number);  // never %n
#elif defined(REJECT_7)
    std::string format = "%s";
    ShowAppMessageBox(0, format.c_str(), url);
#endif
}
