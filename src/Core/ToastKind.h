#pragma once

// What a toast says, which decides how long it stays (the toast window maps it to seconds):
// most lines stand a while, a token typed or pasted into the terminal and a text copied to the
// clipboard go sooner.
enum class ToastKind {
    standing,
    pasted,
    copied,
};
