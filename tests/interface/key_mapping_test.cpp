// The internal key codes: named keys, modifier bits and the special cases.
#include <gtest/gtest.h>

#include "interface/key_mapping.h"

namespace cx {
namespace {

// Runs a table of keys and held modifiers through mapKeyToKeyCode and compares the codes, so that
// a change to one rule shows up against the others.
TEST(KeyMapping, NamedKeysAndModifiersGiveTheInternalCodes) {
    struct Case {
        int key;
        bool shift, ctrl, alt;
        int code;
    };
    // What a modifier adds depends on the key. Shift adds 16 to F1 (385 to 401), Ctrl adds 32 to
    // Home (30 to 62), and both add 48 to Down (398 to 446). On letters and digits Shift adds 1024
    // and Ctrl 512, so '5', code 53, gives 1589. With Alt held, Shift and Ctrl drop out: 'A' gives
    // 65 + 2048 = 2113.
    const Case cases[] = {
        // Named keys alone.
        {vk::Backspace, false, false, false, 8},   {vk::Tab, false, false, false, 394},
        {vk::Enter, false, false, false, 13},      {vk::Escape, false, false, false, 27},
        {vk::Space, false, false, false, 32},      {vk::PageUp, false, false, false, 415},
        {vk::PageDown, false, false, false, 414},  {vk::End, false, false, false, 395},
        {vk::Home, false, false, false, 30},       {vk::Left, false, false, false, 396},
        {vk::Up, false, false, false, 399},        {vk::Right, false, false, false, 397},
        {vk::Down, false, false, false, 398},      {vk::Insert, false, false, false, 461},
        {vk::Delete, false, false, false, 127},    {vk::F1, false, false, false, 385},
        {vk::F1 + 8, false, false, false, 393},    {vk::F10, false, false, false, 458},
        {vk::F11, false, false, false, 459},       {vk::F12, false, false, false, 460},
        // The modifier rules.
        {vk::F1, true, false, false, 401},         {vk::Down, true, true, false, 446},
        {vk::F1, false, false, true, 2433},        {vk::Home, false, true, false, 62},
        {vk::Home, true, false, false, 30},        {'5', true, true, false, 1589},
        {'A', false, true, false, 577},            {'Z', true, false, false, 1114},
        {vk::Numpad0 + 1, false, false, false, 65}, {vk::Numpad0 + 1, false, true, false, 577},
        // Alt adds its bit and nothing else.
        {'A', true, true, true, 2113},             {vk::Insert, true, false, false, 477},
        // Keys without a rule keep their code.
        {0xBA, true, true, false, 0xBA},           {vk::Delete, true, true, false, 127},
    };
    // A mismatch lets the remaining rows run, and since the rows share one check, the message has
    // to name the key and its modifiers.
    for (const Case& c : cases)
        EXPECT_EQ(mapKeyToKeyCode(c.key, c.shift, c.ctrl, c.alt), c.code)
            << c.key << " shift " << c.shift << " ctrl " << c.ctrl << " alt " << c.alt;
}

}  // namespace
}  // namespace cx
