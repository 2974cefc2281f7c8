#include <gtest/gtest.h>

#include "library/fold.h"

using library::fold;
using library::lower;

TEST(Fold, ComposesThenLowerCasesTheWholeText) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"Daft Punk", "daft punk"},
        {"Éric", "éric"},
        {"E\u0301RIC", "éric"},              // decomposed capital: composed, then lowered
        {"e\u0301ric", "éric"},              // decomposed small: composed
        {"Café Del Mar", "café del mar"},     // accents stay
        {"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},              // word-final capital sigma becomes final small sigma
        {"ΣΑΣ ΣΟΣ", "σας σος"},
        {"İstanbul", "i\u0307stanbul"},       // full mapping: one character becomes two
        {"STRASSE ẞ", "strasse ß"},
        {"ǅ", "ǆ"},
        {"\xFF" "A", "\xEF\xBF\xBD" "a"},   // invalid UTF-8 becomes U+FFFD
        {"Ｂｅａｔ", "ｂｅａｔ"},
        {"Mötley Crüe — Live!", "mötley crüe — live!"},
    };
    for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.out) << c.in;
}

TEST(Fold, FoldedFormsOfOneWordMatch) {
    EXPECT_EQ(fold("ÉRIC"), fold("e\u0301ric"));
    EXPECT_NE(fold("Eric"), fold("Éric"));  // marks are not removed
}

TEST(Lower, DoesNotCompose) {
    EXPECT_EQ(lower("E\u0301"), "e\u0301");
    EXPECT_EQ(lower("ABBA"), "abba");
    EXPECT_EQ(lower("ΟΔΟΣ"), "οδος");
}
