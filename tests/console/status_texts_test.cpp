// The status texts are held as code page 936 bytes; each must be exactly the characters the
// operator is meant to read.
#include <gtest/gtest.h>

#include <string>

#include "console/status_texts.h"
#include "tests/support/code_page_936.h"

TEST(StatusTexts, EachTextReadsAsItsChineseCharacters) {
    struct Row {
        const char* cp936;
        const char* utf8;
    };
    const Row rows[] = {
        {TEXT_OPEN_FAILED, "打开串口失败"},
        {TEXT_OPEN_SUCCEEDED, "打开串口成功"},
        {TEXT_CONNECTED[0], "连接设备成功0"},
        {TEXT_CONNECTED[1], "连接设备成功1"},
        {TEXT_CONNECTED[2], "连接设备成功2"},
        {TEXT_PASSWORD_REFUSED, "校验密码失败"},
        {TEXT_DELETE_SUCCEEDED, "删除成功"},
        {TEXT_DELETE_FAILED, "删除失败"},
        {TEXT_ERASE_SUCCEEDED, "清除成功"},
        {TEXT_ERASE_FAILED, "清除失败"},
        {TEXT_CLEAR_PASSWORD_SUCCEEDED, "清空密码成功"},
        {TEXT_CLEAR_PASSWORD_FAILED, "清空密码失败"},
        {TEXT_SET_BAUD_SUCCEEDED, "设置波特率成功"},
        {TEXT_SET_BAUD_FAILED, "设置波特率失败"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FromCodePage936(row.cp936), row.utf8);
}
