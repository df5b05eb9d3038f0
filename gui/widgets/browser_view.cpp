// BrowserView and Browser: interface in place; the behaviour follows.
#include "gui/widgets/browser_view.h"

int32_t BrowserView::Register() { return 0; }
int32_t BrowserView::GetClassId() { return -1; }
int32_t BrowserView::OwnDataSize() { return int32_t(sizeof(BrowserViewData)); }
int32_t BrowserView::Init(Glyph*, Glyph*) { return 0; }
void BrowserView::Destroy(Glyph*) {}
int32_t BrowserView::HandleMessage(Glyph*, GlyphMessage*) { return 0; }
BrowserViewData* BrowserView::Data(const Glyph*) { return nullptr; }
void BrowserView::Navigate(Glyph*, const char*) {}
void BrowserView::GoBack(Glyph*) {}
void BrowserView::GoForward(Glyph*) {}
void BrowserView::Stop(Glyph*) {}
int32_t BrowserView::CanGoBack(const Glyph*) { return 0; }
int32_t BrowserView::CanGoForward(const Glyph*) { return 0; }
int32_t BrowserView::HasStatusChanged(const Glyph*) { return 0; }
int32_t BrowserView::GetUpdateResult(const Glyph*) { return 0; }
int32_t BrowserView::HasSiteChanged(const Glyph*) { return 0; }
int32_t BrowserView::HasTitleChanged(const Glyph*) { return 0; }
int32_t BrowserView::HasClick(const Glyph*) { return 0; }
int32_t BrowserView::HasMedia(const Glyph*) { return 0; }
void BrowserView::GetStatus(Glyph*, char* b) { if (b) b[0] = 0; }
void BrowserView::GetSite(Glyph*, char* b) { if (b) b[0] = 0; }
void BrowserView::GetTitle(Glyph*, char* b) { if (b) b[0] = 0; }
void BrowserView::GetClick(Glyph*, char* b) { if (b) b[0] = 0; }
void BrowserView::GetMedia(Glyph*, char* b) { if (b) b[0] = 0; }
void BrowserView::SetAlpha(Glyph*, int32_t) {}
int32_t BrowserView::GetAlpha(const Glyph*) { return 255; }
void BrowserView::SetMaskImage(Glyph*, V3DBITMAP*) {}
void BrowserView::SetPopup(Glyph*, Glyph*) {}
void BrowserView::SetWheelScroll(Glyph*, int32_t) {}
int32_t BrowserView::IsWheelScroll(const Glyph*) { return 0; }
void BrowserView::SetEventCallback(Glyph*, BrowserEventCallback, void*, void*) {}
V3DBROWSER* BrowserView::GetBrowser(const Glyph*) { return nullptr; }
int32_t BrowserView::Log2Floor(int32_t) { return 0; }

int32_t Browser::GetClassId() { return -1; }
int32_t Browser::OwnDataSize() { return int32_t(sizeof(BrowserData)); }
int32_t Browser::Init(Glyph*, Glyph*) { return 0; }
void Browser::Destroy(Glyph*) {}
int32_t Browser::HandleMessage(Glyph*, GlyphMessage*) { return 0; }
BrowserData* Browser::Data(const Glyph*) { return nullptr; }
void Browser::Navigate(Glyph*, const char*) {}
void Browser::PlayMedia(const char*, Glyph*, int32_t) {}
void Browser::AddHistory(Glyph*, const char*, const char*) {}
void Browser::ClearHistory(Glyph*) {}
void Browser::SetTitle(Glyph*, const char*) {}
void Browser::SetHistoryTextColor(Glyph*, int32_t, int32_t, int32_t, int32_t) {}
void Browser::GetHistoryTextColor(const Glyph*, int32_t*, int32_t*, int32_t*, int32_t*) {}
void Browser::SetBarColor(Glyph*, int32_t, int32_t, int32_t, int32_t) {}
void Browser::GetBarColor(const Glyph*, int32_t*, int32_t*, int32_t*, int32_t*) {}
void Browser::SetBackButton(Glyph*, int32_t) {}
void Browser::SetForwardButton(Glyph*, int32_t) {}
void Browser::SetStatusBarShown(Glyph*, int32_t) {}
void Browser::SetAddressEditShown(Glyph*, int32_t) {}
void Browser::SetAddressTyping(Glyph*, int32_t) {}
void Browser::SetStopButton(Glyph*, int32_t) {}
void Browser::HideHistoryButton(Glyph*) {}
void Browser::SetWheelScroll(Glyph*) {}
int32_t Browser::HasBackButton(const Glyph*) { return 0; }
int32_t Browser::HasForwardButton(const Glyph*) { return 0; }
int32_t Browser::HasHistoryButton(const Glyph*) { return 0; }
int32_t Browser::HasAddressEdit(const Glyph*) { return 0; }
int32_t Browser::HasAddressTyping(const Glyph*) { return 0; }
int32_t Browser::HasStopButton(const Glyph*) { return 0; }
int32_t Browser::HasStatusBar(const Glyph*) { return 0; }
int32_t Browser::HasWheelScroll(const Glyph*) { return 0; }
Glyph* Browser::GetView(const Glyph*) { return nullptr; }
Glyph* Browser::GetMediaView(const Glyph*) { return nullptr; }
Glyph* Browser::GetBackButton(const Glyph*) { return nullptr; }
Glyph* Browser::GetForwardButton(const Glyph*) { return nullptr; }
Glyph* Browser::GetHistoryButton(const Glyph*) { return nullptr; }
Glyph* Browser::GetStopButton(const Glyph*) { return nullptr; }
Glyph* Browser::GetAddressEdit(const Glyph*) { return nullptr; }
Glyph* Browser::GetStatusEdit(const Glyph*) { return nullptr; }
Glyph* Browser::GetHistoryList(const Glyph*) { return nullptr; }
void Browser::Layout(Glyph*) {}
void Browser::OnBrowserEvent(V3DBROWSER*, int32_t, void*, void*) {}
