// A visible top-level window with a given client size, for GL tests.
#pragma once

#include <windows.h>

namespace qarn_test {

class TestWindow {
public:
    TestWindow(int clientWidth, int clientHeight);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND handle() const { return hwnd_; }
    // Destroys the window now, with any child windows in it.
    void destroy();

private:
    HWND hwnd_ = nullptr;
};

}  // namespace qarn_test
