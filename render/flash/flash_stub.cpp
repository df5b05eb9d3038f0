// Stub bodies of the Flash layer (the interface compiles; the layer follows).
#include "render/flash/v3d_flash.h"

void V3D_FlashInit(void* /*window*/) {}
void V3D_FlashShutdown() {}
int V3D_FlashIsInitialized() { return 0; }
void V3D_FlashSetFolder(const char* /*path*/) {}
const char* V3D_FlashGetFolder() { return nullptr; }
FlashMovieDef* V3D_FlashLoadMovieDef(const char* /*name*/) { return nullptr; }
void V3D_FlashReleaseMovieDef(FlashMovieDef* /*def*/) {}
void V3D_FlashReleaseMovieDefByName(const char* /*name*/) {}
int V3D_FlashGetMovieVersion(FlashMovieDef* /*def*/) { return 0; }
int V3D_FlashGetMovieWidth(FlashMovieDef* /*def*/) { return 0; }
int V3D_FlashGetMovieHeight(FlashMovieDef* /*def*/) { return 0; }
int V3D_FlashGetFrameCount(FlashMovieDef* /*def*/) { return 0; }
float V3D_FlashGetFrameRate(FlashMovieDef* /*def*/) { return 0; }
int V3D_FlashGetCachedDefCount() { return 0; }
int V3D_FlashGetMovieCount() { return 0; }
FlashMovie* V3D_FlashCreateMovie(FlashMovieDef* /*def*/, int /*width*/, int /*height*/, float /*backgroundAlpha*/, int /*strokeFlag*/) { return nullptr; }
void V3D_FlashDestroyMovie(FlashMovie* /*movie*/) {}
int V3D_FlashIsMovie(FlashMovie* /*movie*/) { return 0; }
FlashMovieDef* V3D_FlashGetMovieDef(FlashMovie* /*movie*/) { return nullptr; }
int V3D_FlashIsProviderMovie(FlashMovie* /*movie*/) { return 0; }
const char* V3D_FlashGetMovieName(FlashMovie* /*movie*/) { return nullptr; }
void V3D_FlashSetUserData(FlashMovie* /*movie*/, void* /*data*/) {}
void* V3D_FlashGetUserData(FlashMovie* /*movie*/) { return nullptr; }
void V3D_FlashSetCommandHandler(FlashMovie* /*movie*/, FlashCommandHandler /*handler*/) {}
void V3D_FlashSetCallHandler(FlashMovie* /*movie*/, FlashCallHandler /*handler*/) {}
void V3D_FlashGetViewport(FlashMovie* /*movie*/, int* /*left*/, int* /*top*/, int* /*width*/, int* /*height*/) {}
void V3D_FlashSetViewport(FlashMovie* /*movie*/, int /*width*/, int /*height*/) {}
void V3D_FlashSetVisible(FlashMovie* /*movie*/, int /*visible*/) {}
int V3D_FlashIsVisible(FlashMovie* /*movie*/) { return 0; }
void V3D_FlashSetPaused(FlashMovie* /*movie*/, int /*paused*/) {}
int V3D_FlashIsPaused(FlashMovie* /*movie*/) { return 0; }
void V3D_FlashSetIgnoreInput(FlashMovie* /*movie*/, int /*ignore*/) {}
int V3D_FlashIgnoresInput(FlashMovie* /*movie*/) { return 0; }
void V3D_FlashSetOnTop(FlashMovie* /*movie*/) {}
int V3D_FlashIsOnTop(FlashMovie* /*movie*/) { return 0; }
void V3D_FlashSetUIMovie(FlashMovie* /*movie*/) {}
int V3D_FlashIsUIMovie(FlashMovie* /*movie*/) { return 0; }
void V3D_FlashMarkForDestroy(FlashMovie* /*movie*/) {}
void V3D_FlashSetStrokeFlag(int /*flag*/) {}
int V3D_FlashGetStrokeFlag() { return 0; }
void V3D_FlashSetScaleMode(FlashMovie* /*movie*/, int /*noScale*/) {}
void V3D_FlashSetBackgroundColor(FlashMovie* /*movie*/, int /*r*/, int /*g*/, int /*b*/, int /*a*/) {}
void V3D_FlashSetBackgroundAlpha(FlashMovie* /*movie*/, float /*alpha*/) {}
void V3D_FlashGotoFrame(FlashMovie* /*movie*/, int /*frame*/) {}
void V3D_FlashAddUIMovie(FlashMovie* /*movie*/, const char* /*name*/) {}
void V3D_FlashRemoveUIMovie(FlashMovie* /*movie*/) {}
void V3D_FlashBringToFront(FlashMovie* /*movie*/) {}
FlashMovie* V3D_FlashFindUIMovie(const char* /*name*/) { return nullptr; }
int V3D_FlashGetUIMovieCount() { return 0; }
FlashMovie* V3D_FlashGetUIMovieAt(int /*index*/) { return nullptr; }
void V3D_FlashDestroyUIMovies() {}
FlashMovie* V3D_FlashGetCapturedMovie() { return nullptr; }
int V3D_FlashAdvanceUIMovies(float /*seconds*/) { return 0; }
void V3D_FlashBeginRender() {}
int V3D_FlashDisplayUIMovies() { return 0; }
void V3D_FlashEndRender() {}
int V3D_FlashAdvanceMovie(FlashMovie* /*movie*/, float /*seconds*/) { return 0; }
int V3D_FlashDisplayMovie(FlashMovie* /*movie*/) { return 0; }
int V3D_FlashIsDisplayable(FlashMovie* /*movie*/) { return 0; }
V3DTEXTURE* V3D_FlashCreateRenderTexture(FlashMovie* /*movie*/, const V3DFORMAT* /*format*/) { return nullptr; }
V3DTEXTURE* V3D_FlashGetTexture(FlashMovie* /*movie*/) { return nullptr; }
void V3D_FlashReleaseTexture(FlashMovie* /*movie*/) {}
const char* V3D_FlashInvoke(FlashMovie* /*movie*/, const char* /*path*/, const char* /*format*/, ...) { return nullptr; }
const char* V3D_FlashInvokeV(FlashMovie* /*movie*/, const char* /*path*/, const char* /*format*/, va_list /*args*/) { return nullptr; }
FlashValueList* V3D_FlashMakeArgs(const char* /*format*/, ...) { return nullptr; }
FlashValueList* V3D_FlashMakeArgsV(const char* /*format*/, va_list /*args*/) { return nullptr; }
void V3D_FlashInvokeList(FlashMovie* /*movie*/, const char* /*path*/, FlashValueList* /*list*/) {}
void V3D_FlashFreeArgs(FlashValueList* /*list*/) {}
int V3D_FlashIsAvailable(FlashMovie* /*movie*/, const char* /*path*/) { return 0; }
void V3D_FlashSetVariable(FlashMovie* /*movie*/, const char* /*path*/, const char* /*text*/) {}
const char* V3D_FlashGetVariable(FlashMovie* /*movie*/, const char* /*path*/) { return nullptr; }
void V3D_FlashRestartMovie(FlashMovie* /*movie*/) {}
void V3D_FlashResetProviderMovies() {}
void V3D_FlashSendProviderData(FlashMovie* /*movie*/, int /*a*/, int /*b*/, int /*c*/, int /*d*/) {}
void V3D_FlashSendCommand(FlashMovie* /*movie*/, const char* /*command*/, const char* /*args*/) {}
int V3D_FlashArgCount(const FlashValueList* /*list*/) { return 0; }
const FlashValue* V3D_FlashArgAt(const FlashValueList* /*list*/, int /*index*/) { return nullptr; }
int V3D_FlashValueType(const FlashValue* /*value*/) { return 0; }
int V3D_FlashValueGetBool(const FlashValue* /*value*/) { return 0; }
const char* V3D_FlashValueGetString(const FlashValue* /*value*/) { return nullptr; }
double V3D_FlashValueGetNumber(const FlashValue* /*value*/) { return 0; }
void V3D_FlashValueSetUndefined(FlashValue* /*value*/) {}
void V3D_FlashValueSetBool(FlashValue* /*value*/, int /*b*/) {}
void V3D_FlashValueSetString(FlashValue* /*value*/, const char* /*text*/) {}
void V3D_FlashValueSetNumber(FlashValue* /*value*/, double /*number*/) {}
int V3D_FlashMouseMove(int /*x*/, int /*y*/) { return 0; }
int V3D_FlashMouseDown(int /*x*/, int /*y*/, int /*button*/) { return 0; }
void V3D_FlashMouseUp(int /*x*/, int /*y*/, int /*button*/) {}
int V3D_FlashMouseWheel(int /*x*/, int /*y*/, int /*button*/, int /*delta*/) { return 0; }
FlashMovie* V3D_FlashFindUIMovieAt(int /*x*/, int /*y*/) { return nullptr; }
int V3D_FlashHitTestMovie(FlashMovie* /*movie*/, int /*x*/, int /*y*/) { return 0; }
void V3D_FlashMovieMouseMove(FlashMovie* /*movie*/, int /*x*/, int /*y*/) {}
void V3D_FlashMovieMouseDown(FlashMovie* /*movie*/, int /*x*/, int /*y*/) {}
void V3D_FlashMovieMouseUp(FlashMovie* /*movie*/, int /*x*/, int /*y*/) {}
void V3D_FlashMovieKeyDown(FlashMovie* /*movie*/, int /*virtualKey*/, int /*scanCode*/) {}
void V3D_FlashMovieKeyUp(FlashMovie* /*movie*/, int /*virtualKey*/, int /*scanCode*/) {}
int V3D_FlashKeyModifiers(int /*numLock*/, int /*capsLock*/, int /*scrollLock*/) { return 0; }
FlashMovieProvider* V3D_FlashRegisterProvider(const char* /*name*/, FlashProviderCreate /*create*/, FlashProviderDestroy /*destroy*/, FlashProviderAdvance /*advance*/, FlashProviderDisplay /*display*/, FlashProviderMessage /*message*/) { return nullptr; }
void V3D_FlashUnregisterProvider(FlashMovieProvider* /*provider*/) {}
FlashMovieProvider* V3D_FlashFindProvider(const char* /*name*/) { return nullptr; }
void V3D_SendObjectFlashInput(V3DOBJECT* /*object*/, int /*a*/, int /*b*/, int /*c*/, int /*d*/) {}
FlashMovie* V3D_GetObjectFlashMovie(V3DOBJECT* /*object*/) { return nullptr; }
