#include "ui/controls/ResourceImages.h"

#include <gtest/gtest.h>

namespace {

// Every picture the pages ask for by number is there: a missing one would
// leave a button without its image and only a result code to show for it.
TEST(ResourceImages, EveryNamedIconAndBitmapLoads)
{
    for (int id : {128, 134, 135, 139, 141, 150, 194, 200, 270, 283})
        EXPECT_FALSE(qui::LoadIconResource(id).isNull()) << "icon " << id;
    for (int id : {268, 269})
        EXPECT_FALSE(qui::LoadBitmapResource(id).isNull()) << "bitmap " << id;
}

TEST(ResourceImages, UnknownNumbersGiveNothing)
{
    EXPECT_TRUE(qui::LoadIconResource(0).isNull());
    EXPECT_TRUE(qui::LoadIconResource(-2).isNull());
    EXPECT_TRUE(qui::LoadIconResource(268).isNull());  // a bitmap is no icon
    EXPECT_TRUE(qui::LoadBitmapResource(9999).isNull());
    EXPECT_TRUE(qui::LoadStringResource(1).isEmpty());
    EXPECT_TRUE(qui::LoadCursorResource(1).isNull());
}

}  // namespace
