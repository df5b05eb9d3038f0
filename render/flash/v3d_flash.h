// The Flash layer: movie definitions and instances, the UI movie list, the frame, ActionScript access, input and
// the providers that play a movie name with code of our own. There is no SWF player: a name plays only when a
// provider is registered under it; any other name fails as a missing file does. Every entry accepts a null movie,
// definition, list or name and then does nothing and returns 0 or null. Main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>

struct V3DFORMAT;
struct V3DOBJECT;
struct V3DTEXTURE;

struct FlashMovieDef;
struct FlashMovie;
struct FlashMovieProvider;

// FlashMovie::flags.
enum : uint32_t {
    FLASH_HIDDEN = 0x01,
    FLASH_PAUSED = 0x02,
    FLASH_IGNORE_INPUT = 0x04,
    FLASH_ON_TOP = 0x08,
    FLASH_UI_MOVIE = 0x10,
    FLASH_DESTROY_PENDING = 0x20,
};

// FlashValue::type.
enum : int32_t {
    FLASH_VALUE_UNDEFINED = 0,
    FLASH_VALUE_NULL = 1,
    FLASH_VALUE_BOOL = 2,
    FLASH_VALUE_NUMBER = 3,
    FLASH_VALUE_STRING = 4,
};

// Provider messages: (a, b, c, d) as listed.
enum : int {
    FLASH_MSG_MOUSE_MOVE = 0,  // 0, x - left, y - top, 0
    FLASH_MSG_MOUSE_DOWN = 1,  // button, x - left, y - top, 0
    FLASH_MSG_MOUSE_UP = 2,    // button, x - left, y - top, 0
    FLASH_MSG_KEY_DOWN = 3,    // virtual key, scan code, 0, 0
    FLASH_MSG_KEY_UP = 4,      // virtual key, scan code, 0, 0
    FLASH_MSG_RESET = 5,       // back to the start and stopped
    FLASH_MSG_PAUSE = 6,
    FLASH_MSG_RESUME = 7,
    FLASH_MSG_CUSTOM = 8,  // a, b, c, d passed through
};

// A call value. A string value points at text it does not own.
struct FlashValue {
    int32_t type;
    int32_t reserved;
    union {
        int32_t boolean;
        double number;
        const char* string;
    } value;
};

struct FlashArgStrings;  // the copies a list made by V3D_FlashMakeArgs owns

struct FlashValueList {
    int32_t count;
    FlashValue* values;
    FlashArgStrings* strings;  // null for lists the layer lends to a call handler
};

using FlashCommandHandler = void (*)(FlashMovie* movie, const char* command, const char* args, void* reserved);
using FlashCallHandler = void (*)(FlashMovie* movie, const char* method, const FlashValueList* args,
                                  FlashValue* result);

// Provider callbacks. The handle is whatever create returned (non-zero; 0 refuses the movie).
using FlashProviderCreate = intptr_t (*)(FlashMovie* movie, void* userData);
using FlashProviderDestroy = void (*)(FlashMovie* movie, intptr_t handle);
using FlashProviderAdvance = int (*)(FlashMovie* movie, intptr_t handle, float seconds);  // non-zero: advanced
using FlashProviderDisplay = int (*)(FlashMovie* movie, intptr_t handle);                 // non-zero: drew
using FlashProviderMessage = void (*)(FlashMovie* movie, intptr_t handle, int message, int a, int b, int c, int d);
// Optional calls a provider answers in place of the player's ActionScript (null: the movie has no such path).
// Returned texts stay valid until the provider's next call.
using FlashProviderInvoke = const char* (*)(FlashMovie* movie, intptr_t handle, const char* path,
                                            const FlashValueList* args);
using FlashProviderIsAvailable = int (*)(FlashMovie* movie, intptr_t handle, const char* path);
using FlashProviderSetVariable = int (*)(FlashMovie* movie, intptr_t handle, const char* path, const char* text);
using FlashProviderGetVariable = const char* (*)(FlashMovie* movie, intptr_t handle, const char* path);
// Optional shape test at a movie-relative point (null: the whole viewport is hit).
using FlashProviderHitTest = int (*)(FlashMovie* movie, intptr_t handle, int x, int y);

struct FlashMovieDef {
    void* playerDef;  // always null: there is no player
    FlashMovieProvider* provider;
    int32_t refCount;
    int32_t instanceCount;
    void* image;
    int32_t imageSize;
};

struct FlashMovie {
    uint32_t flags;
    intptr_t providerHandle;
    FlashMovieDef* def;
    void* view;  // always null: there is no player
    FlashCommandHandler commandHandler;
    FlashCallHandler callHandler;
    int32_t left, top, width, height;
    V3DTEXTURE* texture;
    void* userData;
};

struct FlashMovieProvider {
    void* userData;  // passed to create; 0 after registration
    const char* name;
    FlashProviderCreate create;
    FlashProviderDestroy destroy;
    FlashProviderAdvance advance;
    FlashProviderDisplay display;
    FlashProviderMessage message;
    int32_t movieCount;  // its live movies (the layer keeps the list)
    // Set by the registering code after registration when the provider answers them.
    FlashProviderInvoke invoke;
    FlashProviderIsAvailable isAvailable;
    FlashProviderSetVariable setVariable;
    FlashProviderGetVariable getVariable;
    FlashProviderHitTest hitTest;
};

// Life cycle and resources.
void V3D_FlashInit(void* window);
void V3D_FlashShutdown();
int V3D_FlashIsInitialized();
void V3D_FlashSetFolder(const char* path);
const char* V3D_FlashGetFolder();
// Names are plain file names (os::IsSafeFileName after lower-casing); others load nothing.
FlashMovieDef* V3D_FlashLoadMovieDef(const char* name);
void V3D_FlashReleaseMovieDef(FlashMovieDef* def);
void V3D_FlashReleaseMovieDefByName(const char* name);
int V3D_FlashGetMovieVersion(FlashMovieDef* def);
int V3D_FlashGetMovieWidth(FlashMovieDef* def);
int V3D_FlashGetMovieHeight(FlashMovieDef* def);
int V3D_FlashGetFrameCount(FlashMovieDef* def);
float V3D_FlashGetFrameRate(FlashMovieDef* def);
// Counts of the definition cache and of all live instances (for callers that report them).
int V3D_FlashGetCachedDefCount();
int V3D_FlashGetMovieCount();

FlashMovie* V3D_FlashCreateMovie(FlashMovieDef* def, int width, int height, float backgroundAlpha, int strokeFlag);
void V3D_FlashDestroyMovie(FlashMovie* movie);
// Destroys every live movie instance (UI list or not); definitions stay cached.
void V3D_FlashDestroyAllMovies();
int V3D_FlashIsMovie(FlashMovie* movie);

// Accessors.
FlashMovieDef* V3D_FlashGetMovieDef(FlashMovie* movie);
int V3D_FlashIsProviderMovie(FlashMovie* movie);
const char* V3D_FlashGetMovieName(FlashMovie* movie);
void V3D_FlashSetUserData(FlashMovie* movie, void* data);
void* V3D_FlashGetUserData(FlashMovie* movie);
void V3D_FlashSetCommandHandler(FlashMovie* movie, FlashCommandHandler handler);
void V3D_FlashSetCallHandler(FlashMovie* movie, FlashCallHandler handler);
void V3D_FlashGetViewport(FlashMovie* movie, int* left, int* top, int* width, int* height);
// Stores (0, 0, width, height) and tells the movie "_root.SetStageDim" "0,0,width,height".
void V3D_FlashSetViewport(FlashMovie* movie, int width, int height);

// Flags.
void V3D_FlashSetVisible(FlashMovie* movie, int visible);
int V3D_FlashIsVisible(FlashMovie* movie);
// A provider movie gets message 6 or 7 only when the paused state changes.
void V3D_FlashSetPaused(FlashMovie* movie, int paused);
int V3D_FlashIsPaused(FlashMovie* movie);
void V3D_FlashSetIgnoreInput(FlashMovie* movie, int ignore);
int V3D_FlashIgnoresInput(FlashMovie* movie);
void V3D_FlashSetOnTop(FlashMovie* movie);
int V3D_FlashIsOnTop(FlashMovie* movie);
void V3D_FlashSetUIMovie(FlashMovie* movie);
int V3D_FlashIsUIMovie(FlashMovie* movie);
// The movie is destroyed at the end of the next UI advance (safe inside its own command handler).
void V3D_FlashMarkForDestroy(FlashMovie* movie);

// Player settings: kept for the caller, without effect on provider movies.
void V3D_FlashSetStrokeFlag(int flag);
int V3D_FlashGetStrokeFlag();
void V3D_FlashSetScaleMode(FlashMovie* movie, int noScale);
void V3D_FlashSetBackgroundColor(FlashMovie* movie, int r, int g, int b, int a);
void V3D_FlashSetBackgroundAlpha(FlashMovie* movie, float alpha);
void V3D_FlashGotoFrame(FlashMovie* movie, int frame);

// The UI movie list: head = bottom (drawn first), tail = top.
void V3D_FlashAddUIMovie(FlashMovie* movie, const char* name);
void V3D_FlashRemoveUIMovie(FlashMovie* movie);
void V3D_FlashBringToFront(FlashMovie* movie);
FlashMovie* V3D_FlashFindUIMovie(const char* name);
int V3D_FlashGetUIMovieCount();
// The i-th UI movie from the bottom, or null.
FlashMovie* V3D_FlashGetUIMovieAt(int index);
void V3D_FlashDestroyUIMovies();
// The movie that took the last button press and gets the matching release, or null.
FlashMovie* V3D_FlashGetCapturedMovie();

// Per frame: the caller draws (Begin, Display, End) only when Advance returned non-zero.
int V3D_FlashAdvanceUIMovies(float seconds);
void V3D_FlashBeginRender();
int V3D_FlashDisplayUIMovies();
void V3D_FlashEndRender();
int V3D_FlashAdvanceMovie(FlashMovie* movie, float seconds);
int V3D_FlashDisplayMovie(FlashMovie* movie);
int V3D_FlashIsDisplayable(FlashMovie* movie);
V3DTEXTURE* V3D_FlashCreateRenderTexture(FlashMovie* movie, const V3DFORMAT* format);
V3DTEXTURE* V3D_FlashGetTexture(FlashMovie* movie);
void V3D_FlashReleaseTexture(FlashMovie* movie);

// ActionScript access. Formats take "%d" (int32) and "%s" (text) conversions; other characters separate nothing.
// The result text (null when the path does not exist or the call fails) stays valid until the next call.
const char* V3D_FlashInvoke(FlashMovie* movie, const char* path, const char* format, ...);
const char* V3D_FlashInvokeV(FlashMovie* movie, const char* path, const char* format, va_list args);
// 'd'/'c' int32 and 'f' double numbers, 's' a copied text, any other conversion a null value. No '%': null.
FlashValueList* V3D_FlashMakeArgs(const char* format, ...);
FlashValueList* V3D_FlashMakeArgsV(const char* format, va_list args);
void V3D_FlashInvokeList(FlashMovie* movie, const char* path, FlashValueList* list);
void V3D_FlashFreeArgs(FlashValueList* list);
int V3D_FlashIsAvailable(FlashMovie* movie, const char* path);
void V3D_FlashSetVariable(FlashMovie* movie, const char* path, const char* text);
const char* V3D_FlashGetVariable(FlashMovie* movie, const char* path);
void V3D_FlashRestartMovie(FlashMovie* movie);
void V3D_FlashResetProviderMovies();
void V3D_FlashSendProviderData(FlashMovie* movie, int a, int b, int c, int d);
// A movie's own command ("fscommand") reaching its command handler; providers report their events this way.
void V3D_FlashSendCommand(FlashMovie* movie, const char* command, const char* args);

int V3D_FlashArgCount(const FlashValueList* list);
const FlashValue* V3D_FlashArgAt(const FlashValueList* list, int index);
int V3D_FlashValueType(const FlashValue* value);
int V3D_FlashValueGetBool(const FlashValue* value);
const char* V3D_FlashValueGetString(const FlashValue* value);
double V3D_FlashValueGetNumber(const FlashValue* value);
void V3D_FlashValueSetUndefined(FlashValue* value);
void V3D_FlashValueSetBool(FlashValue* value, int b);
void V3D_FlashValueSetString(FlashValue* value, const char* text);
void V3D_FlashValueSetNumber(FlashValue* value, double number);

// Pointer input over the UI list (screen pixels).
int V3D_FlashMouseMove(int x, int y);
int V3D_FlashMouseDown(int x, int y, int button);
void V3D_FlashMouseUp(int x, int y, int button);
int V3D_FlashMouseWheel(int x, int y, int button, int delta);
FlashMovie* V3D_FlashFindUIMovieAt(int x, int y);
int V3D_FlashHitTestMovie(FlashMovie* movie, int x, int y);
// One-movie forms.
void V3D_FlashMovieMouseMove(FlashMovie* movie, int x, int y);
void V3D_FlashMovieMouseDown(FlashMovie* movie, int x, int y);
void V3D_FlashMovieMouseUp(FlashMovie* movie, int x, int y);
void V3D_FlashMovieKeyDown(FlashMovie* movie, int virtualKey, int scanCode);
void V3D_FlashMovieKeyUp(FlashMovie* movie, int virtualKey, int scanCode);
// The modifier byte a key event would carry: only the lock states (0x10 Num, 0x08 Caps, 0x20 Scroll Lock).
int V3D_FlashKeyModifiers(int numLock, int capsLock, int scrollLock);

// Providers (only while the layer is initialised). The record lives until unregistered or the layer shuts down.
FlashMovieProvider* V3D_FlashRegisterProvider(const char* name, FlashProviderCreate create,
                                              FlashProviderDestroy destroy, FlashProviderAdvance advance,
                                              FlashProviderDisplay display, FlashProviderMessage message);
void V3D_FlashUnregisterProvider(FlashMovieProvider* provider);
FlashMovieProvider* V3D_FlashFindProvider(const char* name);

// The material library's Flash owner and control (on) or none (off): a material's FLASH block then plays a movie of
// this layer in a render texture of its size, advanced and drawn by the library's frame update.
void V3D_FlashInstallMaterialOwners(int on);
// Scene objects whose materials play movies: input event 8 to each of them, and the first of them.
void V3D_SendObjectFlashInput(V3DOBJECT* object, int a, int b, int c, int d);
FlashMovie* V3D_GetObjectFlashMovie(V3DOBJECT* object);

// Native movies of the movie stand-in (platform/movie) played through this layer: registers a provider under the
// name whose movies are the stand-in's native movie of that name (none registered there: the create fails). The
// provider answers invokes, variables and hit tests, and its commands reach the movie's command handler.
namespace movie {
class Movie;
}
FlashMovieProvider* V3D_FlashRegisterNativeMovie(const char* name);
// The stand-in movie behind a movie of such a provider, or null; and back.
movie::Movie* V3D_FlashNativeMovie(FlashMovie* movie);
FlashMovie* V3D_FlashMovieOfNative(movie::Movie* native);
