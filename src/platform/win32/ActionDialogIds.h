// Identifiers of the action dialog and its controls, shared by the resource
// script and the code. Plain macros: the resource compiler reads this file too.
#pragma once

#define MERO_IDD_ACTION 200
#define MERO_IDC_CONDUIT_NAME 201
// The four choices, in choice order: choice n is MERO_IDC_CHOICE_FIRST + n.
#define MERO_IDC_CHOICE_FIRST 210
#define MERO_IDC_CHOICE_SYNCHRONIZE 210
#define MERO_IDC_CHOICE_DESKTOP_OVERWRITES 211
#define MERO_IDC_CHOICE_HANDHELD_OVERWRITES 212
#define MERO_IDC_CHOICE_DO_NOTHING 213
#define MERO_IDC_CHOICE_LAST 213
#define MERO_IDC_MAKE_DEFAULT 220
