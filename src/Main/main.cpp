#include "Platform/Linux/LinuxPlatform.h"

#include <cstdio>

// The application entry, its window delegate and tray item arrive later; until then the build
// has no program to start.
int main()
{
    LinuxPlatform::install();
    std::fputs("Yendar: 程序入口尚未构建（这一版有数据层、截图、服务器、粘贴与应用状态的库和测试）。\n", stderr);
    return 2;
}
