// The windows the UI manager opens on first use, its own small popups (text and rename prompts, window options,
// stack splitting), the right-click menus of world objects and characters with their commands, and the two
// keyboard-focus tests. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class Actor;
class GameWindow;
class PromptWnd;
class UIMgr;
struct UiWindowRequest;
class WorldObject;

// ---- Window openers: each makes its window on first use from the layout and acts on it -------------------------
void OpenHeadPanel(UIMgr* ui);
void ShowUserPalette(UIMgr* ui, bool show);
void OpenMailWnd(UIMgr* ui);
void OpenAuctionHouse(UIMgr* ui);
void OpenGuildWnd(UIMgr* ui);
void OpenCreateGuildWnd(UIMgr* ui);
void CreateGuildInvitationWnd(UIMgr* ui);
void OpenDuelStatusWnd(UIMgr* ui);
void ShowGuildWarWnd(UIMgr* ui, bool show);
void OpenColorPreviewWnd(UIMgr* ui);
void OpenAbilitiesTrainerWnd(UIMgr* ui);
void OpenPetInfoWnd(UIMgr* ui);
void CreateAchievementsWnd(UIMgr* ui);
void ToggleAchievementsWnd(UIMgr* ui);
void ShowPetVitals(UIMgr* ui, bool show);
// mode 1 garage, 2 stable.
void ShowTransportationList(UIMgr* ui, WorldObject* object, bool show, int32_t mode);
void ShowGarage(UIMgr* ui, bool show, WorldObject* object);
void ShowStable(UIMgr* ui, bool show, WorldObject* object);
// Shows a dye on the local player in the colour preview.
void PreviewDyeItem(UIMgr* ui, void* itemRecord);

// ---- Prompts --------------------------------------------------------------------------------------------------
// The shared prompt window, made on first use (null without a desktop or UI manager).
PromptWnd* GetPromptWnd(UIMgr* ui);
// The prompt window's factory (it takes only the request's UI manager): built on the desktop, null on failure.
GameWindow* MakePromptWindow(const UiWindowRequest& request);
// A lock code (number below 65536) or a photo message (the number's low 16 bits name the photo).
void ShowTextPrompt(UIMgr* ui, const UID& target, int32_t number, const char* message, const char* secondLabel);
void ShowRenamePrompt(UIMgr* ui);
bool OnTextPromptOk(const UID* target, int32_t number, const char* text, const char* secondText);
bool OnRenamePromptOk(const UID* target, int32_t number, const char* text, const char* secondText);

// ---- Popups ---------------------------------------------------------------------------------------------------
// The opacity and size popup of a game window at (x, y), kept inside the screen. Nothing while aiming.
void ShowWindowOptionsPopup(UIMgr* ui, GameWindow* window, int32_t x, int32_t y);
// The quantity popup for splitting a stack of count items; nothing for a stack below 2.
void ShowSplitStackDialog(UIMgr* ui, void* itemRecord, int32_t count, int32_t x, int32_t y);
// The popups as built (null before first use): for tests and the UI manager's teardown.
GameWindow* WindowOptionsPopup();
GameWindow* SplitStackPopup();
// Frees both popups (the UI manager's teardown).
void DestroyUiPopups();

// ---- Focus tests ----------------------------------------------------------------------------------------------
bool IsEditFocused();
bool IsTextInputFocused();
// At start-up: the window services the popups and focus tests answer (isTextInputFocused, openSettingsPopup), and
// the request links this library serves itself (the emote broadcast, the Shift key).
void RegisterUiRequestServices();

// ---- Menus ----------------------------------------------------------------------------------------------------
bool ShowObjectMenu(UIMgr* ui, WorldObject* object, int32_t x, int32_t y);
bool ShowCharacterMenu(UIMgr* ui, Actor* character, int32_t x, int32_t y);
void OnObjectMenuCommand(UIMgr* ui, WorldObject* object, int32_t command);
void OnCharacterMenuCommand(UIMgr* ui, Actor* character, int32_t command);
// The raid window while in a raid, else the team window.
GameWindow* GetGroupWnd(UIMgr* ui);
