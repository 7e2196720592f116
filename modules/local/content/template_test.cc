// Templates: what a rendering writes, which values it used, and every report at its file and line.
#include "content/template.h"

#include <gtest/gtest.h>

namespace {

using local::content::Placeholder;
using local::content::Rendering;
using local::content::Template;

// what labels a failure. used holds the names that Render reports as substituted, in the order of
// the set, whatever their order in the text.
struct renderCase {
  const char* what;
  std::string text;
  std::map<std::string, std::string> values;
  std::string want;
  std::set<std::string> used;
};

// In the literal case, "{{ \"{{\" }}" writes "{{" and the rest, " name }}", is copied, since a
// "}}" without an opening is plain text. In the nginx case the first "}}" after "{{ code" closes
// the placeholder, and the later "}}" is copied too.
TEST(Template, Renders) {
  const renderCase cases[] = {
      {"no placeholder", "plain }} text { with braces }\n", {}, "plain }} text { with braces }\n", {}},
      {"empty template", "", {}, "", {}},
      {"spaces and tabs inside",
       "listen {{ port }};\nroot {{\tdir\t}};\n",
       {{"port", "80"}, {"dir", "/srv"}},
       "listen 80;\nroot /srv;\n",
       {"dir", "port"}},
      {"no spaces, dotted and underscored names", "{{a.b}}{{_x1}}", {{"a.b", "A"}, {"_x1", "X"}}, "AX", {"_x1", "a.b"}},
      {"a name used twice", "{{ n }}-{{ n }}", {{"n", "7"}}, "7-7", {"n"}},
      {"the literal form", "{{ \"{{\" }} name }}", {}, "{{ name }}", {}},
      {"nginx block with nested braces",
       "server {\n  location / { if ($x) { return {{ code }}; }}\n}\n",
       {{"code", "301"}},
       "server {\n  location / { if ($x) { return 301; }}\n}\n",
       {"code"}},
      {"a value is not read again as a template", "{{ v }}", {{"v", "{{ w }}"}}, "{{ w }}", {"v"}},
      {"multi-line and UTF-8 values", "é {{ v }} ü", {{"v", "a\nb ✓"}}, "é a\nb ✓ ü", {"v"}},
      {"placeholder at both ends", "{{a}} mid {{b}}", {{"a", "1"}, {"b", "2"}}, "1 mid 2", {"a", "b"}},
  };
  for (const renderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Template t;
    // The streamed message is evaluated only when the assertion fails, so the second Parse does
    // not run for a good template.
    ASSERT_FALSE(Template::Parse("t.tmpl", c.text, &t)) << Template::Parse("t.tmpl", c.text, &t).Text();
    Rendering r;
    driverbottom::Error err = t.Render(c.values, &r);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(r.text, c.want);
    EXPECT_EQ(r.used, c.used);
  }
}

TEST(Template, ListsPlaceholdersWithTheirLines) {
  Template t;
  ASSERT_FALSE(Template::Parse("t", "a {{ x }}\n{{ \"{{\" }}\n\nb {{y}} {{ x }}\n", &t));
  const std::vector<Placeholder>& ps = t.Placeholders();
  // An ASSERT, because the indexes below must be in range.
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].name, "x");
  EXPECT_EQ(ps[0].line, 1);
  EXPECT_EQ(ps[1].name, "y");
  EXPECT_EQ(ps[1].line, 4);
  EXPECT_EQ(ps[2].name, "x");
  EXPECT_EQ(ps[2].line, 4);
}

// want is the start of the message, with its file and line; the rest of a long message is left
// out.
struct parseErrorCase {
  std::string text;
  std::string want;
};

TEST(Template, RefusesMalformedTextAtItsLine) {
  const parseErrorCase cases[] = {
      {"ok\n{{ port\n}}", "site.tmpl:2: a placeholder \"{{\" is not closed by \"}}\" on its line"},
      {"{{", "site.tmpl:1: a placeholder \"{{\" is not closed"},
      {"a\nb\n{{ }}", "site.tmpl:3: an empty placeholder"},
      {"{{ 1port }}", "site.tmpl:1: malformed placeholder \"{{ 1port }}\""},
      {"{{ a b }}", "site.tmpl:1: malformed placeholder \"{{ a b }}\""},
      {"{{ a-b }}", "site.tmpl:1: malformed placeholder"},
      {"{{{ a }}}", "site.tmpl:1: malformed placeholder \"{{{ a }}\""},
      {"{{ '{{' }}", "site.tmpl:1: malformed placeholder"},
      {"{{ \"x\" }}", "site.tmpl:1: malformed placeholder"},
      {"{{ \x1b[2J }}", "site.tmpl:1: malformed placeholder \"{{ \\#033[2J }}\""},
      {std::string("a\nb\0c", 5), "site.tmpl:2: the template holds a NUL byte"},
      {"a\n\nx\xff", "site.tmpl:3: the template is not valid UTF-8 text"},
      {"\xc0\xaf", "site.tmpl:1: the template is not valid UTF-8 text"},          // overlong "/"
      {"\xed\xa0\x80", "site.tmpl:1: the template is not valid UTF-8 text"},      // a surrogate
      {"ok \xe2\x9c", "site.tmpl:1: the template is not valid UTF-8 text"},       // truncated
      {"\xf4\x90\x80\x80", "site.tmpl:1: the template is not valid UTF-8 text"},  // above U+10FFFF
  };
  for (const parseErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    Template t;
    driverbottom::Error err = Template::Parse("site.tmpl", c.text, &t);
    ASSERT_TRUE(err);
    // True only when the message begins with want, since rfind may not look beyond position 0.
    EXPECT_EQ(err.Text().rfind(c.want, 0), 0u) << err.Text();
  }
}

TEST(Template, ReportsMissingAndUnusedValues) {
  Template t;
  ASSERT_FALSE(Template::Parse("conf/app.tmpl", "a {{ host }}\nb {{ port }}\nc {{ host }} {{ user }}\n", &t));
  std::vector<driverbottom::Error> problems = t.Check({"port", "extra", "zeta"});
  std::vector<std::string> texts;
  for (const auto& p : problems) texts.push_back(p.Text());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "conf/app.tmpl:1: the placeholder \"host\" has no value",
                       "conf/app.tmpl:3: the placeholder \"user\" has no value",
                       "conf/app.tmpl: the value \"extra\" is given but the template never uses it",
                       "conf/app.tmpl: the value \"zeta\" is given but the template never uses it",
                   }));
  EXPECT_TRUE(t.Check({"host", "port", "user"}).empty());

  // Rendering reports the first of them, and no value's text reaches a report.
  Rendering r;
  // "user" is the only name without a value, so it comes first although the values for "host" and
  // "port" are in order; no text is joined.
  driverbottom::Error err = t.Render({{"host", "s3cr3t"}, {"port", "1"}}, &r);
  EXPECT_EQ(err.Text(), "conf/app.tmpl:3: the placeholder \"user\" has no value");
  // With "user" given, the one problem left is the unused "pw". The message holds its name and not
  // its value.
  err = t.Render({{"host", "s3cr3t"}, {"port", "1"}, {"user", "u"}, {"pw", "s3cr3t"}}, &r);
  EXPECT_EQ(err.Text(), "conf/app.tmpl: the value \"pw\" is given but the template never uses it");
}

TEST(Template, RefusesAValueThatIsNotText) {
  Template t;
  ASSERT_FALSE(Template::Parse("t", "\n{{ a }}", &t));
  Rendering r;
  EXPECT_EQ(t.Render({{"a", std::string("x\0y", 3)}}, &r).Text(), "t:2: the value of \"a\" holds a NUL byte");
  EXPECT_EQ(t.Render({{"a", "\xff"}}, &r).Text(), "t:2: the value of \"a\" is not valid UTF-8 text");
}

}  // namespace
