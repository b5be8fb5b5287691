#include <cstdio>

// The application entry arrives with the application core; until then the build has no
// program to start.
int main()
{
    std::fputs("Yendar: 程序入口尚未构建（这一版只有数据层、截图与服务器部分的库和测试）。\n", stderr);
    return 2;
}
