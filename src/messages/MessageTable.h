// The interface's message texts, each row in English, Simplified Chinese (GB2312) and
// Traditional Chinese (Big5).
#pragma once

#include <cstdint>

#include "platform/Platform.h"

struct MessageRow {
    const char* text[3];
};

constexpr int kMessageRowCount = 92;
constexpr int kLanguageCount = 3;

enum MessageId : int {
    kMsgNoDevice = 38,
    kMsgCamerasAvailable = 70,
    kMsgNoExternalTrigger = 71,
    kMsgBitsPerChannel = 72,
};

enum LanguageId : int32_t { kLanguageEnglish = 0, kLanguageChinese = 1, kLanguageTradChinese = 2 };

// Rows this system does not use are empty.
extern const MessageRow (&MessageTable)[kMessageRowCount];

// The code page in which a language's texts are written.
constexpr platform::CodePage kLanguageCodePage[kLanguageCount] = {
    platform::kCodePageAscii, platform::kCodePageGb2312, platform::kCodePageBig5};

inline int32_t ClampLanguage(int32_t language) {
    return language >= 0 && language < kLanguageCount ? language : kLanguageEnglish;
}

inline const char* MessageTextIn(int row, int32_t language) {
    if (row < 0 || row >= kMessageRowCount) return "";
    const char* text = MessageTable[row].text[ClampLanguage(language)];
    return text != nullptr ? text : "";
}

// The interface's language, fixed when the module was loaded.
extern int32_t LanguageIndex;

inline const char* MessageText(int row) { return MessageTextIn(row, LanguageIndex); }
inline platform::CodePage MessageCodePage() {
    return kLanguageCodePage[ClampLanguage(LanguageIndex)];
}
