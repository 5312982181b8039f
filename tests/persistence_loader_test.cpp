// Loading XML text into items: the vocabulary, the first-child rules and what the walk calls on items.
#include <orvane/orvane.h>

#include "../bench/docgen.h"

#include <gtest/gtest.h>
#include <libxml/xmlversion.h>

#include "test_support.h"

#include <string>
#include <vector>

using namespace orvane;

namespace {

using orvane::testing::dump;
using orvane::testing::forBothHolders;
using orvane::testing::Load;
using orvane::testing::loadWithLog;

// The tree that text loads into (and the load must succeed silently).
std::string tree(std::string_view text, bool repeated = false) {
    // These checks are EXPECT, not ASSERT, because a fatal gtest assertion needs a function
    // returning void. After a failed load the function therefore still dumps the root, and the
    // caller's own comparison runs as well.
    Load l = loadWithLog(text, repeated);
    EXPECT_TRUE(l.ok) << text;
    EXPECT_TRUE(l.log.empty()) << (l.log.empty() ? "" : l.log.front());
    return dump(l.manager.rootItem());
}

// An example with every kind of element the loader reads or skips (typed, untyped and content-less items,
// named and unnamed records, a composite, an empty record, an unknown element), one element per line.
const std::vector<std::string> kExampleLines = {
    R"(<Doc type="Return" name="Main" version="2">)",
    R"(<Property name="Status" source="import">Single</Property>)",
    R"(<Object name="Employer1" type="Wage" id="7">)",
    R"(<Property>850</Property>)",
    R"(</Object>)",
    R"(<Object>)",
    R"(<Property name="Note">call back</Property>)",
    R"(</Object>)",
    R"(<Property name="Address" use="home">)",
    R"(<Property name="City">Springfield</Property>)",
    R"(</Property>)",
    R"(<Property name="Memo" />)",
    R"(<Remark>seen</Remark>)",
    R"(</Doc>)",
};

// In the dump an item's properties come before its child items and composites, whatever their
// order in the text. The unnamed Property under Employer1 takes that item's name, and the unnamed,
// untyped Object becomes Item1. The contentless Memo and the unknown Remark leave no line, and
// neither does the use attribute of the composite Address.
const char* const kExampleTree =
    "item \"Main\" type=\"Return\" {version=2}\n"
    "  prop Status: \"Status\"=\"Single\" {source=import}\n"
    "  item \"Employer1\" type=\"Wage\" {id=7}\n"
    "    prop Employer1: \"Employer1\"=\"850\"\n"
    "  item \"Item1\" type=<absent>\n"
    "    prop Note: \"Note\"=\"call back\"\n"
    "  composite \"Address\" type=<absent>\n"
    "    prop City: \"City\"=\"Springfield\"\n";

// Builds one document from the lines, putting the before string ahead of each line and, with
// nestTabs, one TAB per open element after it. The XML declaration must be the very first text of
// a document, so the separator of the first line goes after it.
std::string joined(const std::vector<std::string>& lines, const std::string& before, bool nestTabs) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    int depth = 0;
    for (const auto& line : lines) {
        // Depth drops before the indentation is written, so an end tag lines up with its start
        // tag: Employer1 opens at one TAB, its Property stands at two, and the closing Object is
        // back at one.
        const bool closing = line.rfind("</", 0) == 0;
        if (closing) --depth;
        out += before;
        if (nestTabs) out.append(static_cast<std::size_t>(depth), '\t');
        out += line;
        // Only a line that leaves its element open raises the depth. A line with "/>" (Memo) or
        // with "</" after its value (Status, City) is complete in itself, so it leaves the depth
        // as it was.
        const bool opening = !closing && line.find("/>") == std::string::npos && line.find("</") == std::string::npos;
        if (opening) ++depth;
    }
    return out;
}

}  // namespace

// The indented variants put whitespace ahead of City inside Address. If that whitespace counted as
// content, Address would become a plain property instead of a composite, so the equal trees also
// cover this rule. The CRLF variant uses four spaces at each depth.
TEST(Loader, ExampleDocumentLoadsIntoTheSameTreeWhateverTheIndentation) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"one line", joined(kExampleLines, "", false)},
        {"saver's indentation (LF and TABs)", joined(kExampleLines, "\n", true)},
        {"CRLF and spaces", joined(kExampleLines, "\r\n    ", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tree(c.text), kExampleTree);
    }
}

// The one-line document gives the reference tree and the indented one must match it, once for each
// holder kind.
TEST(Loader, SaverStyleIndentationLoadsLikeTheOneLineDocument) {
    forBothHolders([](bool repeated) {
        const std::string compact = tree(orvane_bench::generateDocumentWithItems(100, false), repeated);
        EXPECT_EQ(tree(orvane_bench::generateDocumentWithItems(100, true), repeated), compact);
        // Two loads that both lost their content would compare equal too, so a minimum size of the
        // dump makes sure there was something to compare.
        EXPECT_GT(compact.size(), 50000u);
    });
}

// With no attribute or just one, the root keeps the name Root, even when the one attribute is a
// name; a lone type is taken and a lone id is lost. With two attributes, name and type are each
// taken or left absent, and the others are kept as attributes. So id plus type gives an absent
// name, type T and id=1. Empty values stay empty strings and do not turn into absent ones, and
// x:name does not count as name.
TEST(Loader, DocumentElementNameAndAttributesFollowTheAttributeCount) {
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {R"(<Doc type="Return" name="Main"/>)", "item \"Main\" type=\"Return\"\n"},
        {R"(<Doc name="Main"/>)", "item \"Root\" type=<absent>\n"},
        {R"(<Doc type="Return"/>)", "item \"Root\" type=\"Return\"\n"},
        {R"(<Doc id="1"/>)", "item \"Root\" type=<absent>\n"},
        {R"(<Doc/>)", "item \"Root\" type=<absent>\n"},
        {R"(<Doc id="1" type="T"/>)", "item <absent> type=\"T\" {id=1}\n"},
        {R"(<Doc a="1" b="2"/>)", "item <absent> type=<absent> {a=1, b=2}\n"},
        {R"(<Doc type="" name=""/>)", "item \"\" type=\"\"\n"},
        {R"(<x:Doc xmlns:x="u" x:name="N" b="&amp;&lt;&#x20AC;"/>)",
         "item <absent> type=<absent> {x:name=N, b=&<\xE2\x82\xAC}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tree(c.text), c.tree);
    }
}

// Names resolve while the outer Object is still called Main, so its first Property, the inner
// Object with an empty name and that Object's own Property are called Main as well. The outer item
// ends as Item2 here although no sibling holds Item1. Out has no content and so makes no record.
TEST(Loader, MissingOrEmptyNamesTakeTheEnclosingItemsNameAtThatMoment) {
    // The untyped outer item inherits "Main" while it is read, and only takes Item2 at its end.
    EXPECT_EQ(tree(R"(<Doc type="R" name="Main"><Object><Property>1</Property><Object type="t" name="">)"
                   R"(<Property name="">2</Property></Object><Property name="In">3</Property></Object>)"
                   R"(<Property name="Out"/></Doc>)"),
              "item \"Main\" type=\"R\"\n"
              "  item \"Item2\" type=<absent>\n"
              "    prop Main: \"Main\"=\"1\"\n"
              "    prop In: \"In\"=\"3\"\n"
              "    item \"Main\" type=\"t\"\n"
              "      prop Main: \"Main\"=\"2\"\n");
}

// The values arrive with entities decoded (a & b), and a prefixed attribute is looked up under its
// full written name p:x. Asking for name and type returns the default, which shows that they are
// not in the map.
TEST(Loader, ObjectAttributesOtherThanNameAndTypeEnterItsAttributeMap) {
    Load l = loadWithLog(R"(<Doc><Object type="W" name="E" id="7" note="a &amp; b" p:x="1" xmlns:p="u"/></Doc>)");
    ASSERT_TRUE(l.ok);
    const auto* item = l.manager.rootItem()->childeren().get("E");
    // A fatal check, because the lines below dereference the result.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ((*item)->valueForAttributeDefaultValue("id", "none"), "7");
    EXPECT_EQ((*item)->valueForAttributeDefaultValue("note", "none"), "a & b");
    EXPECT_EQ((*item)->valueForAttributeDefaultValue("p:x", "none"), "1");
    EXPECT_EQ((*item)->valueForAttributeDefaultValue("name", "none"), "none");
    EXPECT_EQ((*item)->valueForAttributeDefaultValue("type", "none"), "none");
}

// Text, CDATA and elements are content. Text first makes a plain property, whose value collects
// text and CDATA across comments up to the first element: 1, 2 and 3 give 123, while O and the 4
// after it are ignored. An element first makes a composite, even an unknown one such as Remark,
// and later text is dropped. Leading literal whitespace is undecided: before an element it
// vanishes, before text or the end tag it joins the value. An empty CDATA section still makes a
// record with an empty value, unlike a property with nothing in it.
TEST(Loader, FirstContentDecidesPlainOrCompositeAndCommentsAndPisAreNotContent) {
    const struct {
        const char* property;
        const char* tree;  // what the root holds below its own line
    } cases[] = {
        {R"(<Property name="A"><!-- note -->12</Property>)", "  prop A: \"A\"=\"12\"\n"},
        {R"(<Property name="B"><?pi x?><Property name="C">1</Property></Property>)",
         "  composite \"B\" type=<absent>\n    prop C: \"C\"=\"1\"\n"},
        {R"(<Property name="A">x<![CDATA[<y>]]>z</Property>)", "  prop A: \"A\"=\"x<y>z\"\n"},
        {R"(<Property name="A">1<!-- c -->2<![CDATA[3]]><Object type="t" name="O"/>4</Property>)",
         "  prop A: \"A\"=\"123\"\n"},
        {R"(<Property name="A"><Property name="C">1</Property>text</Property>)",
         "  composite \"A\" type=<absent>\n    prop C: \"C\"=\"1\"\n"},
        {"<Property name=\"A\">\n\t\t<Property name=\"C\">1</Property>\n\t</Property>",
         "  composite \"A\" type=<absent>\n    prop C: \"C\"=\"1\"\n"},
        {"<Property name=\"A\"> \t\n</Property>", "  prop A: \"A\"=\" \t\n\"\n"},
        {"<Property name=\"A\">\n\t<!-- c -->x</Property>", "  prop A: \"A\"=\"\n\tx\"\n"},
        {R"(<Property name="A"><![CDATA[]]></Property>)", "  prop A: \"A\"=\"\"\n"},
        {R"(<Property name="A"></Property>)", ""},
        {R"(<Property name="A"/>)", ""},
        {R"(<Property name="A"><!-- only --><?pi?></Property>)", ""},
        {R"(<Property name="A">a &amp; b &lt; c &#x20AC; &#38;</Property>)",
         "  prop A: \"A\"=\"a & b < c \xE2\x82\xAC &\"\n"},
        {R"(<Property name="A"><Remark/>x</Property>)", "  composite \"A\" type=<absent>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        // The wrapping Doc has no attributes, so each case shares the same root line and lists
        // just what lies below it.
        EXPECT_EQ(tree(std::string("<Doc>") + c.property + "</Doc>"),
                  std::string("item \"Root\" type=<absent>\n") + c.tree);
    }
}

// Element names match by case and without a prefix, so object, PROPERTY and x:Object are all
// unknown here. An unknown element hides its whole subtree: d and e would be valid records outside
// Remark. Text directly inside Doc or an Object is dropped, as it belongs to no property.
TEST(Loader, UnknownElementsAndTextOutsidePropertiesAreIgnoredWithTheirContent) {
    EXPECT_EQ(tree(R"(<?pi before?><!-- c --><Doc>loose text<object type="t" name="a"/>)"
                   R"(<PROPERTY name="b">1</PROPERTY><x:Object xmlns:x="u" type="t" name="c"/>)"
                   R"(<Remark><Object type="t" name="d"/><Property name="e">1</Property></Remark>)"
                   R"(<Object type="t" name="O">inner text<Property name="P">2</Property>tail</Object></Doc>)"
                   R"(<!-- after -->)"),
              "item \"Root\" type=<absent>\n"
              "  item \"O\" type=\"t\"\n"
              "    prop P: \"P\"=\"2\"\n");
}

// Untyped items take numbered names at their end; a number already held by a sibling is skipped.
TEST(Loader, UntypedSiblingsTakeFreeNumberedNames) {
    // The written names A and B are replaced because neither item has a usable type. An empty type
    // counts as untyped for the naming, yet the dump still tells it from an absent one. The first
    // item takes Item1, so the second moves on to Item2.
    EXPECT_EQ(tree(R"(<Doc><Object name="A"><Property name="P">1</Property></Object>)"
                   R"(<Object type="" name="B"><Property name="P">2</Property></Object></Doc>)"),
              "item \"Root\" type=<absent>\n"
              "  item \"Item1\" type=<absent>\n"
              "    prop P: \"P\"=\"1\"\n"
              "  item \"Item2\" type=\"\"\n"
              "    prop P: \"P\"=\"2\"\n");
}

// The first Tax makes the property with type=number. The second is a composite, but a property
// named Tax exists, so its unit goes there and not to the composite. The third has no content and
// makes no record, yet its attribute is still added. No property is called Addr, so use=home
// appears nowhere in the tree.
TEST(Loader, UniqueHolderFilesPropertyAttributesUnderThePropertyOfThatName) {
    EXPECT_EQ(tree(R"(<Doc><Property name="Tax" type="number">5</Property>)"
                   R"(<Property name="Tax" unit="EUR"><Property name="Inner">1</Property></Property>)"
                   R"(<Property name="Tax" empty="yes"/>)"
                   R"(<Property name="Addr" use="home"><Property name="City">X</Property></Property></Doc>)"),
              "item \"Root\" type=<absent>\n"
              "  prop Tax: \"Tax\"=\"5\" {type=number, unit=EUR, empty=yes}\n"
              "  composite \"Tax\" type=<absent>\n"
              "    prop Inner: \"Inner\"=\"1\"\n"
              "  composite \"Addr\" type=<absent>\n"
              "    prop City: \"City\"=\"X\"\n");
}

// The repeated-entry holder keys its entries Text0, Text1, ...: attributes must land on the entry that
// their own element made, never on an entry whose key equals the element's name.
TEST(Loader, RepeatedHolderPutsAttributesOnTheRecordTheirElementMade) {
    // Line a and Line b become Text0 and Text1. The composite named Text0 and the empty Text1 make
    // no plain record here, so their bad attributes must not reach the entries with those keys.
    // The last property, named Text0, is stored under the key Text2 with k=3. Key numbering starts
    // again inside the composite, where C is Text0.
    EXPECT_EQ(tree(R"(<Doc><Property name="Line" k="1">a</Property><Property name="Line" k="2">b</Property>)"
                   R"(<Property name="Text0" bad="1"><Property name="C">c</Property></Property>)"
                   R"(<Property name="Text1" bad="2"/><Property name="Text0" k="3">d</Property></Doc>)",
                   true),
              "item \"Root\" type=<absent>\n"
              "  prop Text0: \"Line\"=\"a\" {k=1}\n"
              "  prop Text1: \"Line\"=\"b\" {k=2}\n"
              "  prop Text2: \"Text0\"=\"d\" {k=3}\n"
              "  composite \"Text0\" type=<absent>\n"
              "    prop Text0: \"C\"=\"c\"\n");
}

// The repeated flag is given for the load as a whole, and the nested item must follow it: both
// values of P survive, in document order.
TEST(Loader, ItemsBelowTakeTheRootsHolderKind) {
    Load l = loadWithLog(R"(<Doc><Object type="t" name="O"><Property name="P">1</Property><Property name="P">2</Property>)"
                  R"(</Object></Doc>)",
                  true);
    ASSERT_TRUE(l.ok);
    const auto& o = l.manager.rootItem()->childeren().get("O");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ((*o)->multiPropertyEnteries(), (std::vector<std::string>{"1", "2"}));
}

TEST(Loader, InternalEntitiesGiveTheirReplacementText) {
    // A character reference in an entity declaration is resolved when the declaration is read, so
    // who is stored as "Lee &#38; Kim" and the second step, at the point of use, gives "Lee &
    // Kim". The entity prop expands to markup, and its Property must be filed under O as if it had
    // been written there.
    EXPECT_EQ(tree("<?xml version=\"1.0\"?>\n<!DOCTYPE Doc [<!ENTITY who \"Lee &#38;#38; Kim\">"
                   "<!ENTITY prop \"<Property name='Q'>v</Property>\">]>\n"
                   "<Doc><Property name=\"A\">[&who;]</Property><Object type=\"t\" name=\"O\">&prop;</Object></Doc>"),
              "item \"Root\" type=<absent>\n"
              "  prop A: \"A\"=\"[Lee & Kim]\"\n"
              "  item \"O\" type=\"t\"\n"
              "    prop Q: \"Q\"=\"v\"\n");
}

// In attribute values, the whitespace of replacement text becomes a space, as XML normalizes attributes.
TEST(Loader, InternalEntitiesInAttributeValuesGiveTheirReplacementText) {
    // Entity e is stored with one level of references resolved: v&#38;w&amp;x, a TAB, y, a line
    // feed, z. In text it yields v&w&x with the TAB and line feed kept; inside k and f both turn
    // into spaces. Entity f wraps e in brackets, so nested expansion is covered in both places,
    // and the direct &#38;&amp; after it gives the final two ampersands.
    EXPECT_EQ(tree("<!DOCTYPE Doc [<!ENTITY e \"v&#38;#38;w&amp;x&#x9;y\nz\"><!ENTITY f \"[&e;]\">]>\n"
                   "<Doc><Property name=\"A\" k=\"1&e;2\" f=\"&f;&#38;&amp;\">&f;</Property></Doc>"),
              "item \"Root\" type=<absent>\n"
              "  prop A: \"A\"=\"[v&w&x\ty\nz]\" {k=1v&w&x y z2, f=[v&w&x y z]&&}\n");
}

// Read as ISO-8859-1, the byte pairs C3 BC and C3 9F would become four separate characters. The
// expected value keeps them as two UTF-8 characters, and the byte order mark adds nothing to the
// tree.
TEST(Loader, TextIsReadAsUtf8WhateverTheDeclarationSays) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"ISO-8859-1 declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
         "<Doc><Property name=\"A\">Gr\xC3\xBC\xC3\x9F" "e</Property></Doc>"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF<Doc><Property name=\"A\">Gr\xC3\xBC\xC3\x9F" "e</Property></Doc>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The literal is split before the e because a hex escape takes as many hex digits as
        // follow it, and e is one.
        EXPECT_EQ(tree(c.text), "item \"Root\" type=<absent>\n  prop A: \"A\"=\"Gr\xC3\xBC\xC3\x9F" "e\"\n");
    }
}

// Invalid sequences (stray continuation bytes, overlongs, surrogates, code points past U+10FFFF and a
// sequence cut short by the end of an attribute) each become one U+FFFD.
TEST(Loader, InvalidUtf8BecomesReplacementCharacters) {
    // In the text the stray 80 gives one replacement character, C0 AF two, ED A0 80 three, F4 90
    // 80 80 four and FF one. In the attribute the cut sequence E2 82 gives a single one. The
    // literals are split where the next letter is a hex digit and would otherwise extend the
    // escape.
    EXPECT_EQ(tree("<Doc><Property name=\"A\" k=\"x\xE2\x82\">a\x80" "b\xC0\xAF" "c\xED\xA0\x80" "d\xF4\x90\x80\x80"
                   "e\xFF</Property></Doc>"),
              "item \"Root\" type=<absent>\n"
              "  prop A: \"A\"=\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "e\xEF\xBF\xBD\" {k=x\xEF\xBF\xBD}\n");
}

// When the text stops, B, C, O and Doc are still open and are ended from the inside out. B keeps
// the partial value tr and belongs to C, which is a composite because D came first.
TEST(Loader, TruncatedTextEndsTheOpenElementsAndLoads) {
    EXPECT_EQ(tree(R"(<Doc><Object type="t" name="O"><Property name="A">1</Property><Property name="C" k="v">)"
                   R"(<Property name="D">2</Property><Property name="B">tr)"),
              "item \"Root\" type=<absent>\n"
              "  item \"O\" type=\"t\"\n"
              "    prop A: \"A\"=\"1\"\n"
              "    composite \"C\" type=<absent>\n"
              "      prop D: \"D\"=\"2\"\n"
              "      prop B: \"B\"=\"tr\"\n");
}

TEST(Loader, RepairedMismatchedTagsLoadSilently) {
    // The end tags are swapped but their number is right: the first one ends A and the second ends
    // O, so the nesting comes out as intended.
    EXPECT_EQ(tree(R"(<Doc><Object type="t" name="O"><Property name="A">1</Object></Property></Doc>)"),
              "item \"Root\" type=<absent>\n"
              "  item \"O\" type=\"t\"\n"
              "    prop A: \"A\"=\"1\"\n");
}

// After a repair, libxml2 would drop every later entity reference in text without a word: the values
// after it keep them, whichever repair came first.
TEST(Loader, ReferencesAfterARepairKeepTheirText) {
    // The three repairs are a bare ampersand in text, an attribute value without quotes and an end
    // tag of the wrong name. Each stands before the values under test, so these are read after the
    // parser has already recovered once.
    const std::string entities = R"(<!DOCTYPE Doc [<!ENTITY e "EE">]>)";
    const char* const repairs[] = {R"(<Property name="B">a & b</Property>)", R"(<Remark a=b/>)",
                                   R"(<Object type="t" name="O"><Property name="C">1</Wrong></Object>)"};
    for (const char* repair : repairs) {
        SCOPED_TRACE(repair);
        const Load l = loadWithLog(entities + R"(<Doc name="R" type="T">)" + repair +
                            R"(<Property name="A">x &amp; &lt;y&gt; &e; &#65;</Property>)"
                            R"(<Property name="Q" q="&amp;&e;">1</Property></Doc>)");
        EXPECT_TRUE(l.ok);
        const auto root = l.manager.rootItem();
        // A mixes predefined references, a declared entity and a character reference (&#65; is A).
        // The next check covers the same in an attribute value, where &amp;&e; must give &EE.
        EXPECT_EQ(root->valueForPropertyDefaultValue("A", "?"), Text("x & <y> EE A"));
        EXPECT_EQ(root->valueForAttributeOfPropertyAttributeNameDefaultValue("Q", "q", "?"), Text("&EE"));
    }
}

// libxml2 drops a start tag that it cannot finish (a broken attribute, a missing space, the end of the text)
// without an end event, and mismatched end tags end the innermost open element. Each tree below is the one
// that libxml2's own repaired tree (xmllint --recover) gives: what follows a broken tag stays where it is.
TEST(Loader, RepairedTagsKeepWhatFollowsWhereLibxml2PutsIt) {
    const struct {
        const char* what;
        const char* text;
        const char* tree;
    } cases[] = {
        {"ignored element with a broken attribute",
         R"(<Doc name="R" type="T"><Remark a=b/><Property name="P">v</Property></Doc>)",
         "item \"R\" type=\"T\"\n"
         "  prop P: \"P\"=\"v\"\n"},
        {"broken ignored element as the last child of an item",
         R"(<Doc name="R" type="T"><Object type="T" name="O"><Remark a=b/></Object><Property name="P">v</Property></Doc>)",
         "item \"R\" type=\"T\"\n"
         "  prop P: \"P\"=\"v\"\n"
         "  item \"O\" type=\"T\"\n"},
        {"empty property with a broken attribute",
         R"(<Doc><Object type="t" name="O"><Property name="A">1</Property><Property name="C" k=v/>)"
         R"(<Property name="B">2</Property></Object></Doc>)",
         "item \"Root\" type=<absent>\n"
         "  item \"O\" type=\"t\"\n"
         "    prop A: \"A\"=\"1\"\n"
         "    prop B: \"B\"=\"2\"\n"},
        {"item without a space between attributes",
         R"(<Doc><Object type="t" name="O"><Object type="t" name="Q" a="1"b="2"/><Property name="B">2</Property>)"
         R"(</Object></Doc>)",
         "item \"Root\" type=<absent>\n"
         "  item \"O\" type=\"t\"\n"
         "    prop B: \"B\"=\"2\"\n"
         "    item \"Q\" type=\"t\" {a=1}\n"},
        {"broken item inside an item of the same name",
         R"(<Doc><Object type="t" name="O"><Object type="t" name="Q" a=b/><Property name="B">2</Property></Object>)"
         R"(<Property name="C">3</Property></Doc>)",
         "item \"Root\" type=<absent>\n"
         "  prop C: \"C\"=\"3\"\n"
         "  item \"O\" type=\"t\"\n"
         "    prop B: \"B\"=\"2\"\n"
         "    item \"Q\" type=\"t\"\n"},
        {"broken item as the first child of a property",
         R"(<Doc><Object type="t" name="O"><Property name="A"><Object type="t" name="X" k=v></Property>)"
         R"(<Property name="B">2</Property></Object></Doc>)",
         "item \"Root\" type=<absent>\n"
         "  item \"O\" type=\"t\"\n"
         "    prop B: \"B\"=\"2\"\n"
         "    composite \"A\" type=<absent>\n"
         "      item \"X\" type=\"t\"\n"},
        {"broken item after the value of a property",
         R"(<Doc><Object type="t" name="O"><Property name="A">x<Object type="t" name="I" k=v/>y</Property>)"
         R"(<Property name="B">2</Property></Object></Doc>)",
         "item \"Root\" type=<absent>\n"
         "  item \"O\" type=\"t\"\n"
         "    prop A: \"A\"=\"x\"\n"
         "    prop B: \"B\"=\"2\"\n"},
        {"end tag missing inside an item",
         R"(<Doc><Object type="t" name="O"><Property name="A">1</Property><Object type="t" name="P"></Object>)"
         R"(<Property name="B">2</Property></Doc>)",
         "item \"Root\" type=<absent>\n"
         "  item \"O\" type=\"t\"\n"
         "    prop A: \"A\"=\"1\"\n"
         "    prop B: \"B\"=\"2\"\n"
         "    item \"P\" type=\"t\"\n"},
        {"end tag of the enclosing item ends the property",
         R"(<Doc><Object type="t" name="O"><Property name="A">1</Object><Property name="B">2</Property></Doc>)",
         "item \"Root\" type=<absent>\n"
         "  item \"O\" type=\"t\"\n"
         "    prop A: \"A\"=\"1\"\n"
         "    prop B: \"B\"=\"2\"\n"},
        {"start tag cut by the end of the text",
         R"(<Doc><Property name="P">v</Property><Object type="t" name="O")",
         "item \"Root\" type=<absent>\n"
         "  prop P: \"P\"=\"v\"\n"
         "  item \"O\" type=\"t\"\n"},
        // libxml2 2.9 hands over the value that the end of the text cut, later versions drop the attribute;
        // the loader drops it on every version.
        {"attribute value cut by the end of the text",
         R"(<Doc><Property name="P">v</Property><Object type="t" name="O)",
         "item \"Root\" type=<absent>\n"
         "  prop P: \"P\"=\"v\"\n"
         "  item \"Root\" type=\"t\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper also expects an empty log, so each of these repairs must pass without a
        // message.
        EXPECT_EQ(tree(c.text), c.tree);
    }
}

// Where the repair leaves no place for what was read, the load fails with one message instead.
TEST(Loader, RepairsWithoutASoundPlacementFailTheLoad) {
    // In the first case the start tag of A is dropped, so its end tag ends Doc, and B then stands
    // after the document element. In the second, B opens and closes inside O, the spare Property
    // end tag ends O, and the Object end tag ends Doc, which leaves the last end tag without a
    // partner.
    const struct {
        const char* what;
        const char* text;
        const char* reason;  // part of the one message
    } cases[] = {
        {"property of the document element with a broken attribute: its end tag ends the document element",
         R"(<Doc><Property name="A" k=v>1</Property><Property name="B">2</Property></Doc>)", "stopped at line 1"},
        {"property of an item with a broken attribute: the item's end tag ends the document element",
         R"(<Doc><Object type="t" name="O"><Property name="A" k=v><Property name="B">2</Property></Property>)"
         R"(</Object></Doc>)",
         "stopped at line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadWithLog(c.text);
        EXPECT_FALSE(l.ok);
        // Fatal, because the next line reads the first message and the log could be empty.
        ASSERT_EQ(l.log.size(), 1u);
        EXPECT_NE(l.log[0].find(c.reason), std::string::npos) << l.log[0];
        EXPECT_FALSE(l.manager.rootItem()->valueForPropertyDefaultValue("Q", std::nullopt));
    }
}

// libxml2 2.9 parses entity text apart and leaves what it opened and did not close open, with no place in
// the document; since 2.13 the element ends with the entity's text, and what follows stays in place.
TEST(Loader, EntityTextThatLeavesAnElementOpenFailsOrClosesItAtItsEnd) {
    // The entity opens an Object that its own text does not close. The second text refers to it
    // twice in a row, and the expectations are the same for both.
    for (const char* text : {"<!DOCTYPE Doc [<!ENTITY e \"<Object type='t' name='O'>\">]>"
                             R"(<Doc><Property name="P">&e;</Property><Property name="Q">w</Property></Doc>)",
                             "<!DOCTYPE Doc [<!ENTITY e \"<Object type='t' name='O'>\">]>"
                             R"(<Doc><Property name="P">&e;&e;</Property><Property name="Q">w</Property></Doc>)"}) {
        SCOPED_TRACE(text);
        Load l = loadWithLog(text);
        // LIBXML_VERSION holds major * 10000 + minor * 100 + micro, so 21300 is 2.13.0. It comes
        // from the headers the test is compiled with, so those must match the library that is
        // loaded at run time.
        if (LIBXML_VERSION < 21300) {
            EXPECT_FALSE(l.ok);
            ASSERT_EQ(l.log.size(), 1u);
            EXPECT_NE(l.log[0].find("entity text opened and did not close"), std::string::npos) << l.log[0];
            EXPECT_FALSE(l.manager.rootItem()->valueForPropertyDefaultValue("Q", std::nullopt));
        } else {
            EXPECT_TRUE(l.ok);
            // P is a composite because the first content it gets is the element from the entity. Q
            // sits on the root, which shows that the open Object did not swallow what follows, and
            // two references still show a single O.
            EXPECT_EQ(dump(l.manager.rootItem()), "item \"Root\" type=<absent>\n"
                                                   "  prop Q: \"Q\"=\"w\"\n"
                                                   "  composite \"P\" type=<absent>\n"
                                                   "    item \"O\" type=\"t\"\n");
        }
    }
}

// Only literal whitespace separates elements: a character reference to a blank is character data, so the
// property is plain with that value, whatever elements follow.
TEST(Loader, ReferencesToBlankCharactersAreContent) {
    // The same character differs by how it is written: &#13; is data and makes P plain, while a
    // literal carriage return before the Object is a separator and leaves P a composite. Once a
    // reference has made the property plain, the literal whitespace around it counts too, so a
    // line feed, TAB, &#10; and space all end up in the value. A comment between whitespace and
    // reference does not discard what came before it.
    const struct {
        const char* content;
        const char* tree;  // what the root holds below its own line
    } cases[] = {
        {R"(&#10;<Object type="T" name="O"/>)", "  prop P: \"P\"=\"\n\"\n"},
        {R"(&#x20;<Object type="T" name="O"/>)", "  prop P: \"P\"=\" \"\n"},
        {R"(&#9;<Object type="T" name="O"/>)", "  prop P: \"P\"=\"\t\"\n"},
        {R"(&#13;<Object type="T" name="O"/>)", "  prop P: \"P\"=\"\r\"\n"},
        {"\n\t&#10; <Object type=\"T\" name=\"O\"/>", "  prop P: \"P\"=\"\n\t\n \"\n"},
        {"\n<!-- c -->&#32;<Object type=\"T\" name=\"O\"/>", "  prop P: \"P\"=\"\n \"\n"},
        {"\n\t<Object type=\"T\" name=\"O\"/>\n", "  composite \"P\" type=<absent>\n    item \"O\" type=\"T\"\n"},
        {"\r<Object type=\"T\" name=\"O\"/>", "  composite \"P\" type=<absent>\n    item \"O\" type=\"T\"\n"},
        {"&amp;x;\n<Object type=\"T\" name=\"O\"/>", "  prop P: \"P\"=\"&x;\n\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(tree(std::string(R"(<Doc><Property name="P">)") + c.content + "</Property></Doc>"),
                  std::string("item \"Root\" type=<absent>\n") + c.tree);
    }
}

// A name of more than 100 non-ASCII characters loads wherever it stands in the text (libxml2 2.9 misreads
// one that the boundary of a read chunk splits).
TEST(Loader, LongNonAsciiAttributeNamesLoadAtAnyOffset) {
    std::string name;
    // U+FFFD is allowed in XML names and takes three bytes in UTF-8, so the name has 101
    // characters and 303 bytes.
    for (int i = 0; i < 101; ++i) name += "\xEF\xBF\xBD";
    // The name starts at byte 63 + pad, so the loop moves it one byte at a time from offset 3663
    // to 4062. A fixed boundary in that region thus meets the name at many different bytes,
    // including the middle of a character.
    for (std::size_t pad = 3600; pad < 4000; ++pad) {
        SCOPED_TRACE(pad);
        const std::string text = R"(<Doc name="R" type="T"><Property name="A">)" + std::string(pad, 'x') +
                                 "</Property><Property " + name + R"(="v" name="B">1</Property></Doc>)";
        Load l = loadWithLog(text);
        // Fatal, so a failure stops at the first bad offset, which the trace names, instead of
        // repeating for the remaining ones.
        ASSERT_TRUE(l.ok) << (l.log.empty() ? "" : l.log.front());
        // The name attribute follows the long one in the same tag, so finding B shows that the tag
        // was read through to its end.
        EXPECT_EQ(l.manager.rootItem()->valueForPropertyDefaultValue("B", std::nullopt), "1");
    }
}
