#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs inside one QApplication, on the offscreen platform when run through ctest.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
