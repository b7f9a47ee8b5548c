// Message rows; the Chinese texts are byte escapes so that the sources stay ASCII.
#include "messages/MessageTable.h"

namespace {

constexpr MessageRow kEmptyRow = {{nullptr, nullptr, nullptr}};

struct RowEntry {
    int row;
    MessageRow texts;
};

// These texts are contracts: users and the tests see them byte for byte, so they keep their
// exact bytes, the misspellings and odd spacing included ("surpported", "bit per channel").
// Do not correct them.
constexpr RowEntry kUsedRows[] = {
    {kMsgNoDevice,
     {{"No device was found!", "\xC3\xBB\xD3\xD0\xBF\xC9\xD3\xC3\xB5\xC4\xC9\xE8\xB1\xB8",
       "\xA8\x53\xA6\xB3\xA5\x69\xA5\xCE\xAA\xBA\xB3\x5D\xB3\xC6"}}},
    {kMsgCamerasAvailable,
     {{"Cameras available:%d", "\xBF\xC9\xD3\xC3\xB5\xC4\xCF\xE0\xBB\xFA\xB8\xF6\xCA\xFD:%d",
       "\xA5\x69\xA5\xCE\xAA\xBA\xAC\xDB\xBE\xF7\xAD\xD3\xBC\xC6:%d"}}},
    {kMsgNoExternalTrigger,
     {{"External trigger is not surpported by this camera",
       "\xB5\xB1\xC7\xB0\xCF\xE0\xBB\xFA\xB2\xBB\xD6\xA7\xB3\xD6\xCD\xE2\xB4\xA5\xB7\xA2\xC4\xA3"
       "\xCA\xBD",
       "\xB7\xED\xAB\x65\xAC\xDB\xBE\xF7\xA4\xA3\xA4\xE4\xAB\xF9\xA5\x7E\xC4\xB2\xB5\x6F\xBC\xD2"
       "\xA6\xA1"}}},
    {kMsgBitsPerChannel,
     {{"The bit per channel is not set correctly!For RGB24 bit per channel is 8.",
       "\xCE\xBB\xC9\xEE\xB6\xC8\xC9\xE8\xD6\xC3\xB4\xED\xCE\xF3!RGB24\xC4\xA3\xCA\xBD\xCF\xC2\xA3"
       "\xAC\xC3\xBF\xB8\xF6\xCD\xA8\xB5\xC0\xB5\xC4\xCE\xBB\xC9\xEE\xB6\xC8\xD6\xBB\xC4\xDC\xCA"
       "\xC7"
       "8",
       "\xA6\xEC\xB2\x60\xAB\xD7\xB3\x5D\xB8\x6D\xBF\xF9\xBB\x7E!RGB24\xBC\xD2\xA6\xA1\xA4\x55\xA1"
       "\x41\xA8\x43\xAD\xD3\xB3\x71\xB9\x44\xAA\xBA\xA6\xEC\xB2\x60\xAB\xD7\xA5\x75\xAF\xE0\xAC"
       "\x4F"
       "8"}}},
};

struct Table {
    MessageRow rows[kMessageRowCount];
};

constexpr Table BuildTable() {
    Table table{};
    for (MessageRow& row : table.rows) row = kEmptyRow;
    for (const RowEntry& entry : kUsedRows) table.rows[entry.row] = entry.texts;
    return table;
}

constexpr Table kTable = BuildTable();

}  // namespace

const MessageRow (&MessageTable)[kMessageRowCount] = kTable.rows;
