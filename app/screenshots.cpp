// Screenshots and photos as numbered JPEG files.
#include "app/screenshots.h"

#include <sys/stat.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/strings.h"
#include "platform/os/path.h"
#include "render/v3d_2d.h"
#include "render/v3d_capture.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"

namespace {

constexpr int kShotSlots = 1000;
constexpr uint32_t kSavingScreenshotText = 1009;  // "Saving screenshot %s."
constexpr int kPhotoWidth = 640;
constexpr int kPhotoHeight = 480;
constexpr int kPromptFieldLimit = 200;
constexpr intptr_t kPhotoPromptFlag = 0x10000;
constexpr int kStartMenuClick = 50;        // GUI message of a control's click
constexpr int kStartMenuPhotoButton = 96;  // the start menu's photo control

// The string table's text is data, not a printf format: its first "%s" takes the path, nothing else is expanded.
std::string FormatWithPath(const char* text, const char* path) {
    std::string line(text ? text : "");
    const size_t at = line.find("%s");
    if (at != std::string::npos)
        line.replace(at, 2, path);
    return line;
}

}  // namespace

int FindFreeShotName(const char* prefix, char* out, int size) {
    for (int i = 0; i < kShotSlots; ++i) {
        std::snprintf(out, static_cast<size_t>(size), "screenshots\\%s%03d.jpg", prefix, i);
        // lstat, not access: a link in the folder, dangling or not, takes its number like a file does.
        struct stat st;
        if (lstat(os::ResolvePath(out).c_str(), &st) != 0 && errno == ENOENT)
            return i;
    }
    return -1;
}

bool TakeScreenshot() {
    char path[64];
    if (FindFreeShotName("image", path, sizeof path) < 0)
        return false;
    if (UiManager().postSystemLine)
        UiManager().postSystemLine(FormatWithPath(GetStringResource(kSavingScreenshotText), path).c_str());
    const int quality = (g_settingsWordA & kWordA_HighQualitySS) ? 100 : 75;
    // A file that cannot be written is not reported: the line is already posted.
    V3D_SaveScreenJPEG(os::ResolvePath(path).c_str(), g_videoSettings.gamma, quality, 0, 0, V3D_ScreenWidth(),
                       V3D_ScreenHeight());
    return true;
}

bool TakePhoto(int quality) {
    char path[64];
    const int number = FindFreeShotName("photo", path, sizeof path);
    if (number < 0)
        return false;
    const int left = (V3D_ScreenWidth() - kPhotoWidth) / 2;
    const int top = (V3D_ScreenHeight() - kPhotoHeight) / 2;
    V3D_SaveScreenJPEG(os::ResolvePath(path).c_str(), g_videoSettings.gamma, quality, left, top, kPhotoWidth,
                       kPhotoHeight);
    UiManagerHooks& ui = UiManager();
    if (ui.openTwoFieldPrompt)
        ui.openTwoFieldPrompt("Email or phone number:", "Message:", kPromptFieldLimit, number + kPhotoPromptFlag);
    if (ui.photoMode && ui.photoMode() && ui.startMenuCommand)
        ui.startMenuCommand(kStartMenuClick, kStartMenuPhotoButton);
    return true;
}

void TogglePhotoMode() {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    ui->photoMode = !ui->photoMode;
    ui->photoOverlay = ui->photoMode ? 255 : 0;
    ui->photoOverlayValue = ui->photoMode ? 160 : 0;
    ui->hud.photoCameraMode = ui->photoMode;
    // A weapon scope in use is closed, whichever way the mode went: its zoom and hidden windows would stay.
    if (ui->hud.zoomFactor > 0.0f)
        ui->UpdateScopeOverlay(false);
}

void RegisterPhotoFlow() {
    UiManager().photoMode = [] {
        const UIMgr* ui = TheUIMgr();
        return ui && ui->photoMode != 0;
    };
    // The photo's number rides in the prompt's number (low 16 bits, bit 16 set); no object is its target.
    UiManager().openTwoFieldPrompt = [](const char* label1, const char* label2, int, intptr_t data) {
        if (UIMgr* ui = TheUIMgr())
            ShowTextPrompt(ui, UID{}, int32_t(data), label1, label2);
    };
}
