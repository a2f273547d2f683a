#include <gtest/gtest.h>

#include "Nucleo/Base/Uuid.hpp"

#include <set>

namespace zentrivo {
namespace {

TEST(Uuid, NewIdsAreRandomVersion4InUpperCase) {
    std::set<std::string> vistos;
    for (int i = 0; i < 200; ++i) {
        std::string t = Uuid::novo().texto();
        ASSERT_EQ(t.size(), 36u);
        EXPECT_EQ(t[14], '4') << t;
        EXPECT_NE(std::string("89AB").find(t[19]), std::string::npos) << t;
        EXPECT_EQ(t.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << t;
        EXPECT_EQ(Uuid::deTexto(t)->texto(), t);
        vistos.insert(t);
    }
    EXPECT_EQ(vistos.size(), 200u);
}

TEST(Uuid, ReadsEitherCaseAndRefusesOtherText) {
    auto u = Uuid::deTexto("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->texto(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::deTexto("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), u);
    for (const char* ruim : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", 
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FA", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}"})
        EXPECT_FALSE(Uuid::deTexto(ruim)) << ruim;
}

}  // namespace
}  // namespace zentrivo
