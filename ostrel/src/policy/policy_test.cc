// The policy verbs through their handlers, over fake services.
#include "policy/policy.h"

#include <gtest/gtest.h>

#include "files/testfakes.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "policy/document.h"

namespace policy {
namespace {

using driverbottom::Value;

// Records what is attached and passes it on to the real attach result.
class Forwarding : public fakes::RecordingParent {
 public:
  explicit Forwarding(driverbottom::AttachResult* to) : to_(to) {}
  driverbottom::Error Attach(driverbottom::Object* item) override {
    // Recorded before it is passed on, so the item counts as attached here even if the real parent
    // answers with an error.
    RecordingParent::Attach(item);
    return to_->Attach(item);
  }

 private:
  driverbottom::AttachResult* to_;
};

// Keeps each document in call order, duplicates included, so a test can count the attachments. It
// implements PolicyAttacher only, not the planning interface.
class RecordingAttacher : public corebottom::PolicyAttacher {
 public:
  void Attach(corebottom::PolicyDocument* document) override { attached.push_back(document); }
  std::vector<corebottom::PolicyDocument*> attached;
};

// The tests drive the handlers as a parser would: Policy makes the outer action, Allow adds a
// statement under it and Inner adds a line under that statement. Create then turns the finished
// action into a document.
class PolicyVerbs : public ::testing::Test {
 protected:
  corebottom::Tools* tools() { return &services.tools; }

  // A policy line; answers its action.
  corebottom::MemoryBuilder* Policy() {
    fakes::RecordingParent parent;
    NewPolicyCommandHandler(tools())->Handle(&parent, nullptr, services.Line("policy", {}));
    // at(0) throws when the handler attached nothing, so a refused policy line fails the test here
    // instead of giving a null action.
    return dynamic_cast<corebottom::MemoryBuilder*>(parent.attached.at(0));
  }
  // A statement line under parent; answers what was attached (null when nothing).
  driverbottom::AttachResult* Line(driverbottom::VerbCommand* handler, driverbottom::Object* parent,
                                   const std::string& verb, const std::vector<Value>& args) {
    // The parent has to be an AttachResult as well: the cast gives null otherwise, and Forwarding
    // calls through the pointer without a check.
    Forwarding forwarding(dynamic_cast<driverbottom::AttachResult*>(parent));
    handler->Handle(&forwarding, nullptr, services.Line(verb, args));
    // Null comes back when the handler refused the line, and also when the attached item cannot
    // take lines itself, as with the records of the inner verbs.
    return forwarding.attached.empty() ? nullptr : dynamic_cast<driverbottom::AttachResult*>(forwarding.attached[0]);
  }
  driverbottom::AttachResult* Allow(driverbottom::Object* policy, const std::vector<Value>& args) {
    return Line(NewPolicyAllowCommandHandler(tools()), policy, "allow", args);
  }
  void Inner(driverbottom::AttachResult* allow, const std::string& verb, const std::vector<Value>& args) {
    // Any verb other than "action" or "condition" goes to the principal handler, so a misspelt
    // verb in a test would end up there.
    driverbottom::VerbCommand* handler = verb == "action"      ? NewPolicyActionCommandHandler(tools())
                                         : verb == "condition" ? NewPolicyConditionCommandHandler(tools())
                                                               : NewPolicyPrincipalCommandHandler(tools());
    Line(handler, allow, verb, args);
  }
  corebottom::PolicyDocument* Create(corebottom::MemoryBuilder* policy) {
    fakes::RecordingPresenter presenter;
    // The document belongs to the desired state, and expressions are evaluated in the storage's
    // current mode, so the mode is set before Create runs.
    services.storage.mode = corebottom::DETERMINE_DESIRED_MODE;
    policy->Create(&presenter);
    // Creating a policy must present exactly one value, and that value is the document.
    EXPECT_EQ(presenter.presented.size(), 1u);
    return presenter.presented.at(0).As<corebottom::PolicyDocument>();
  }
  // The stop message of creating the document, or "" when it does not stop.
  std::string CreateStops(corebottom::MemoryBuilder* policy) {
    // Has to be alive while Create runs; a stop then shows up as a utils::Stopped exception the
    // test can catch.
    testhelpers::StopCatcher catcher;
    try {
      Create(policy);
    } catch (const utils::Stopped& stop) {
      return stop.message;
    }
    return "";
  }

  // GoogleTest builds a new fixture for each test, so reports and the storage mode do not carry
  // over from one test to another.
  fakes::Services services;
};

// Follows two statements from their lines to the document, covering the order of entries, the
// conversion to text and the defaults of a bare "allow".
TEST_F(PolicyVerbs, StatementsInLineOrderWithTheirNestedLines) {
  corebottom::MemoryBuilder* policy = Policy();
  driverbottom::AttachResult* first = Allow(policy, {"read", "bucket"});
  // The number 3.0 checks that actions are taken in text form: it is expected as "3" below.
  Inner(first, "action", {"write", 3.0});
  Inner(first, "condition", {"StringEquals", "owner", "me"});
  // The absent right operand is deliberate: unlike test and left, it is kept as a value and does
  // not stop the creation.
  Inner(first, "condition", {"StringEquals", "group", Value()});
  Inner(first, "principal", {"AWS", "arn:1"});
  Inner(first, "principal", {"Service", "s3"});
  // An "allow" without arguments is valid and gives a statement with empty lists.
  Allow(policy, {});
  EXPECT_TRUE(services.reporter.reports.empty());

  corebottom::PolicyDocument* document = Create(policy);
  ASSERT_NE(document, nullptr);
  std::vector<corebottom::PolicyEffect*> items = document->Items();
  ASSERT_EQ(items.size(), 2u);
  corebottom::PolicyEffect* one = items[0];
  EXPECT_EQ(one->Effect(), "Allow");
  // The statement's own action "read" comes first, then those of the nested "action" line in
  // written order.
  EXPECT_EQ(one->Actions(), (std::vector<std::string>{"read", "write", "3"}));
  EXPECT_EQ(one->Resources(), std::vector<std::string>{"bucket"});
  ASSERT_EQ(one->Principals().size(), 2u);
  EXPECT_EQ(one->Principals()[0]->Key() + "=" + one->Principals()[0]->Value(), "AWS=arn:1");
  EXPECT_EQ(one->Principals()[1]->Key() + "=" + one->Principals()[1]->Value(), "Service=s3");
  auto more = one->More();
  // "Condition" is the only key, as both condition lines go into the one list under it.
  ASSERT_EQ(more.size(), 1u);
  const std::vector<Value>& conditions = more.at("Condition");
  ASSERT_EQ(conditions.size(), 2u);  // the same test twice is not merged
  EXPECT_EQ(conditions[0], Value(driverbottom::ValueMap{{"StringEquals", driverbottom::ValueMap{{"owner", "me"}}}}));
  EXPECT_EQ(conditions[1], Value(driverbottom::ValueMap{{"StringEquals", driverbottom::ValueMap{{"group", Value()}}}}));

  corebottom::PolicyEffect* empty = items[1];
  EXPECT_EQ(empty->Effect(), "Allow");
  EXPECT_TRUE(empty->Actions().empty());
  EXPECT_TRUE(empty->Resources().empty());
  EXPECT_TRUE(empty->Principals().empty());
  EXPECT_TRUE(empty->More().empty());

  // Each creation makes a new document.
  EXPECT_NE(Create(policy), document);
}

// A policy without statement lines is still created and presented: the result is a document with
// no items, not null.
TEST_F(PolicyVerbs, APolicyWithoutStatementsGivesAnEmptyDocument) {
  corebottom::PolicyDocument* document = Create(Policy());
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(document->Items().empty());
  EXPECT_EQ(document->ShortDescription(), "PolicyDocument[]");
}

// Gives each verb an argument count just outside what it takes and checks that each such line
// yields one report and adds nothing.
TEST_F(PolicyVerbs, UsageReportsAtTheVerb) {
  corebottom::MemoryBuilder* policy = Policy();
  driverbottom::AttachResult* allow = Allow(policy, {"a"});
  fakes::RecordingParent top;
  NewPolicyCommandHandler(tools())->Handle(&top, nullptr, services.Line("policy", {1.0}));
  EXPECT_TRUE(top.attached.empty());
  // "allow" takes an action and a resource at most, so three arguments are refused, and null means
  // that nothing was attached.
  EXPECT_EQ(Allow(policy, {1.0, 2.0, 3.0}), nullptr);
  // "action" has no upper limit, so only the empty line is tried. "condition" takes exactly three
  // and "principal" exactly two, so both are tried with one too few and one too many.
  Inner(allow, "action", {});
  Inner(allow, "condition", {"a", "b"});
  Inner(allow, "condition", {"a", "b", "c", "d"});
  Inner(allow, "principal", {"a"});
  Inner(allow, "principal", {"a", "b", "c"});
  // The leading 2 in each text is the offset of the verb token, which the handlers pass to the
  // reporter as loc->Offset. The reports keep the order of the lines above.
  EXPECT_EQ(services.reporter.reports, (std::vector<std::string>{
                                           "2: policy: this may in fact be valid, but if so I don't know how ",
                                           "2: allow: <action> <resource>",
                                           "2: action: <action> ...",
                                           "2: condition: <test> <left> <right>",
                                           "2: condition: <test> <left> <right>",
                                           "2: principal: <type> <id>",
                                           "2: principal: <type> <id>",
                                       }));
  // Nothing was added by the refused lines.
  services.reporter.reports.clear();
  // Only the "a" from the valid "allow" line is left, so the refused "action" line did not reach
  // the statement.
  EXPECT_EQ(Create(policy)->Items().at(0)->Actions(), std::vector<std::string>{"a"});
}

// Absent values pass the handlers, which check only the number of arguments, and stop the program
// later, when the document is created and the expressions are evaluated.
TEST_F(PolicyVerbs, AbsentValuesStopWhenTheDocumentIsCreated) {
  struct stopCase {
    std::string verb;
    std::vector<Value> args;
    std::string message;
  };
  // Each case has one absent operand in a different position. The message tells which kind of line
  // evaluated it: "not a stringer" for actions and resources, "you lose" for conditions and "not
  // ok" for principals.
  const std::vector<stopCase> cases = {
      {"allow", {Value()}, "not a stringer"},         {"allow", {"a", Value()}, "not a stringer"},
      {"action", {"a", Value()}, "not a stringer"},   {"condition", {Value(), "l", "r"}, "you lose"},
      {"condition", {"t", Value(), "r"}, "you lose"}, {"principal", {Value(), "id"}, "not ok"},
      {"principal", {"AWS", Value()}, "not ok"},
  };
  for (const stopCase& c : cases) {
    // A new policy for each case, as the previous one still holds the line that stops it.
    corebottom::MemoryBuilder* policy = Policy();
    if (c.verb == "allow") {
      Allow(policy, c.args);
    } else {
      // The enclosing "allow" has no arguments, so only the nested line can cause the stop.
      Inner(Allow(policy, {}), c.verb, c.args);
    }
    // An empty result would mean that the creation did not stop; the verb is printed to tell the
    // cases apart.
    EXPECT_EQ(CreateStops(policy), c.message) << c.verb;
  }
}

// Covers both sides of a failed attachment: a policy that refuses an item of the wrong kind, and
// an "allow" line whose parent refuses it.
TEST_F(PolicyVerbs, AttachingWhatIsNotAStatement) {
  corebottom::MemoryBuilder* policy = Policy();
  // A plain text object stands for anything that is not a PolicyRuleAction.
  auto* other = driverbottom::New<fakes::TextStringer>("x");
  driverbottom::Error err = dynamic_cast<driverbottom::AttachResult*>(policy)->Attach(other);
  // The error text names the type of the refused item and the type the policy would have taken.
  EXPECT_EQ(err.Text(), "cannot attach fakes.TextStringer to PolicyAction, not a PolicyRuleAction");

  // An allow line whose parent refuses it is reported at the verb and reads no nested lines.
  class refusing : public fakes::RecordingParent {
    driverbottom::Error Attach(driverbottom::Object*) override { return driverbottom::Error::New("no thanks"); }
  } parent;
  NewPolicyAllowCommandHandler(tools())->Handle(&parent, nullptr, services.Line("allow", {"a"}));
  // The parent's error text is passed on unchanged, with the offset of the "allow" verb in front.
  EXPECT_EQ(services.reporter.reports, std::vector<std::string>{"2: no thanks"});
}

// Checks what each level answers to Resolve and where an error from an expression is passed up.
TEST_F(PolicyVerbs, Resolution) {
  corebottom::MemoryBuilder* policy = Policy();
  driverbottom::AttachResult* allow = Allow(policy, {"a"});
  driverbottom::Resolver& resolver = services.resolver;
  auto* rule = dynamic_cast<corebottom::PolicyRuleAction*>(allow);
  EXPECT_EQ(rule->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  // The policy must be bound to a name, whereas a statement inside it only may be.
  EXPECT_EQ(policy->Resolve(resolver), driverbottom::MUST_BE_BOUND);

  // An expression that fails to resolve: under an action line the line still answers
  // MAY_BE_BOUND, so its statement does too; as the statement's own action it fails the statement.
  auto* failing = driverbottom::New<fakes::ConstExpr>(Value("x"), services.At(0), "x");
  failing->answer = driverbottom::ERROR_OCCURRED;
  // Goes straight to the handler because LineOf takes ready-made expressions, which lets the
  // failing one be placed in the line. The allow statement is the parent, so the record joins its
  // nested lines.
  NewPolicyActionCommandHandler(tools())->Handle(allow, nullptr, services.LineOf("action", {failing}));
  EXPECT_EQ(rule->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  // A separate parent keeps this second statement out of the policy above.
  fakes::RecordingParent parent;
  NewPolicyAllowCommandHandler(tools())->Handle(&parent, nullptr, services.LineOf("allow", {failing}));
  auto* failingRule = dynamic_cast<corebottom::PolicyRuleAction*>(parent.attached.at(0));
  EXPECT_EQ(failingRule->Resolve(resolver), driverbottom::ERROR_OCCURRED);
  // The same expression sits in both statements and each was resolved once after receiving it,
  // which makes two.
  EXPECT_EQ(failing->resolved, 2);
}

TEST_F(PolicyVerbs, DescriptionsAndDumps) {
  corebottom::MemoryBuilder* policy = Policy();
  // Only an action is given, so the dump is expected to show an empty allowResources list.
  driverbottom::AttachResult* allow = Allow(policy, {"read"});
  Inner(allow, "action", {"w"});
  Inner(allow, "condition", {"t", "l", "r"});
  Inner(allow, "principal", {"k", "v"});
  EXPECT_EQ(policy->ShortDescription(), "Policy[]");
  EXPECT_EQ(dynamic_cast<driverbottom::Describable*>(allow)->ShortDescription(), "PolicyAllow[]");
  fakes::RecordingWriter writer;
  policy->DumpTo(writer);
  // The recorded lines mirror the writer calls: Intro gives the name, AttrsWhere the opening
  // brace, ListAttr "name: [" and NestedAttr "name:" followed by the expression's own dump. The
  // updates appear in the order their lines were added, so a changed order of calls in any DumpTo
  // shows up here.
  EXPECT_EQ(writer.lines, (std::vector<std::string>{"PolicyAction",
                                                    "{",
                                                    "actions: [",
                                                    "PolicyAllowAction",
                                                    "{",
                                                    "allowActions: [",
                                                    "Const read\n",
                                                    "]",
                                                    "allowResources: [",
                                                    "]",
                                                    "updates: [",
                                                    "policyAction",
                                                    "{",
                                                    "exprs: [",
                                                    "Const w\n",
                                                    "]",
                                                    "}",
                                                    "PolicyCondAction",
                                                    "{",
                                                    "test:",
                                                    "Const t\n",
                                                    "left:",
                                                    "Const l\n",
                                                    "right:",
                                                    "Const r\n",
                                                    "}",
                                                    "policyPrincipalAction",
                                                    "{",
                                                    "type:",
                                                    "Const k\n",
                                                    "id:",
                                                    "Const v\n",
                                                    "}",
                                                    "]",
                                                    "}",
                                                    "]",
                                                    "}"}));
}

TEST_F(PolicyVerbs, InnerShortDescriptions) {
  fakes::RecordingParent parent;
  // The inner handlers need no enclosing statement to build their records, so a bare recording
  // parent is enough.
  NewPolicyActionCommandHandler(tools())->Handle(&parent, nullptr, services.Line("action", {"a", "b"}));
  NewPolicyConditionCommandHandler(tools())->Handle(&parent, nullptr, services.Line("condition", {"t", "l", "r"}));
  NewPolicyPrincipalCommandHandler(tools())->Handle(&parent, nullptr, services.Line("principal", {"k", "v"}));
  ASSERT_EQ(parent.attached.size(), 3u);
  std::vector<std::string> descriptions;
  for (auto* item : parent.attached)
    descriptions.push_back(dynamic_cast<driverbottom::Describable*>(item)->ShortDescription());
  // The action shows a count, the condition its test alone, and the principal both of its parts.
  EXPECT_EQ(descriptions, (std::vector<std::string>{"policyAction[2]", "PolicyCond[Const[t]]",
                                                    "policyPrincipal[Const[k]:Const[v]]"}));
}

// Works on the document model directly, without handlers or services. The null location is fine
// here because nothing in the test reads it.
TEST(PolicyDocument, ItemsAndMore) {
  corebottom::PolicyDocument* document = NewPolicyDocument(nullptr);
  corebottom::PolicyEffect* a = document->Item("Allow");
  corebottom::PolicyEffect* b = document->Item("Allow");
  // Equal effects do not share a statement.
  EXPECT_NE(a, b);
  a->AMore("k", 1.0);
  a->AMore("k", 2.0);
  // Values under one key are gathered in call order instead of replacing each other.
  EXPECT_EQ(a->More().at("k"), (std::vector<Value>{1.0, 2.0}));
  EXPECT_EQ(document->Items(), (std::vector<corebottom::PolicyEffect*>{a, b}));
}

// A resource's property parent that keeps what it is given.
class recordingProperties : public driverbottom::PropertyParent {
 public:
  driverbottom::Interpreter* AddAdverb(driverbottom::Adverb*, const driverbottom::Tokens&) override { return nullptr; }
  void AddProperty(driverbottom::Identifier* name, driverbottom::Expr* value) override { values.push_back(value); }
  void Completed() override {}
  std::vector<driverbottom::Expr*> values;
};

// Uses the statement list without a policy action: it is filled by hand, evaluated as an
// expression and then applied to a document made by the test.
TEST_F(PolicyVerbs, StatementListAppliesItsStatementsToAGivenDocument) {
  corebottom::PolicyActionList* list = NewPolicyActionList(services.At(1));
  fakes::RecordingParent parent;
  NewPolicyAllowCommandHandler(tools())->Handle(&parent, nullptr, services.Line("allow", {"get"}));
  NewPolicyAllowCommandHandler(tools())->Handle(&parent, nullptr, services.Line("allow", {"put"}));
  // The statements are collected on a plain parent first and then added, so the list's own Add is
  // what is tested here.
  for (auto* item : parent.attached) list->Add(dynamic_cast<corebottom::PolicyRuleAction*>(item));
  // Evaluating the list gives the same object back, not a copy.
  EXPECT_EQ(list->Eval(services.storage).As<corebottom::PolicyActionList>(), list);
  EXPECT_EQ(list->String(), "PolicyActionList[]");
  EXPECT_EQ(list->ShortDescription(), "PolicyActionList[]");
  fakes::RecordingWriter writer;
  list->DumpTo(writer);
  // The dump shows only the name and empty braces, although the list holds two statements.
  EXPECT_EQ(writer.lines, (std::vector<std::string>{"PolicyActionList[]", "{", "}"}));
  corebottom::PolicyDocument* document = NewPolicyDocument(nullptr);
  // Applying adds to whatever the document already holds. Two statements applied twice therefore
  // give four items, in the order get, put, get, put.
  list->ApplyTo(document);
  list->ApplyTo(document);
  std::vector<std::string> actions;
  for (auto* item : document->Items()) actions.push_back(item->Actions().at(0));
  EXPECT_EQ(actions, (std::vector<std::string>{"get", "put", "get", "put"}));
  EXPECT_EQ(list->Resolve(services.resolver), driverbottom::NO_VALUE);
}

// Walks one action through its phases in order and counts the attachments after them.
TEST_F(PolicyVerbs, AttachPolicyChecksInTheDesiredStateAndAttachesOnEveryUpdate) {
  fakes::RecordingParent parent;
  auto* handler = NewAttachPolicyCommandHandler(tools());
  handler->Handle(&parent, nullptr, services.Line("attachPolicy", {"only"}));
  EXPECT_EQ(services.reporter.reports, std::vector<std::string>{"2: attachPolicy: <to> <policy>"});
  // Cleared so that the final check covers only the valid line.
  services.reporter.reports.clear();

  auto* attacher = driverbottom::New<RecordingAttacher>();
  corebottom::PolicyDocument* document = NewPolicyDocument(nullptr);
  handler->Handle(&parent, nullptr, services.Line("attachPolicy", {Value(attacher), Value(document)}));
  // One item although two lines went to this parent: the line with a single argument was refused.
  ASSERT_EQ(parent.attached.size(), 1u);
  auto* action = dynamic_cast<corebottom::RealityShifter*>(parent.attached[0]);
  ASSERT_NE(action, nullptr);
  auto* properties = dynamic_cast<driverbottom::PropertyParent*>(action);
  ASSERT_NE(properties, nullptr);
  // Null arguments are allowed because the action ignores properties without looking at them.
  properties->AddProperty(nullptr, nullptr);
  EXPECT_EQ(action->Resolve(services.resolver), driverbottom::NO_VALUE);

  fakes::RecordingPresenter presenter;
  action->DetermineInitialState(&presenter);
  // An update before the desired state is determined must neither attach nor fail.
  action->UpdateReality();  // nothing kept yet
  EXPECT_TRUE(attacher->attached.empty());
  action->DetermineDesiredState(&presenter);
  action->UpdateReality();
  // The second update repeats the attachment, as the action does not remember having made one.
  action->UpdateReality();
  action->TearDown();
  EXPECT_FALSE(action->ShouldDestroy());
  // Two entries for the two updates after the desired state was determined; the earlier update and
  // the teardown added none.
  EXPECT_EQ(attacher->attached, (std::vector<corebottom::PolicyDocument*>{document, document}));
  // The action takes a presenter in both state phases but presents no value.
  EXPECT_TRUE(presenter.presented.empty());
  EXPECT_TRUE(services.reporter.reports.empty());
}

TEST_F(PolicyVerbs, AttachPolicyStopsThroughTheLoggerOnUnusableValues) {
  auto* attacher = driverbottom::New<RecordingAttacher>();
  // The first two cases fail on the target although the policy is good, and the last two have a
  // good target and fail on the policy. The messages name the type of the value: 3.0 is a number,
  // an absent value is <nil> and "doc" is a string.
  const std::vector<std::pair<std::vector<Value>, std::string>> cases = {
      {{3.0, Value(NewPolicyDocument(nullptr))}, "cannot attach things to number"},
      {{Value(), Value(NewPolicyDocument(nullptr))}, "cannot attach things to <nil>"},
      {{Value(attacher), Value()}, "<nil> was not a policy"},
      {{Value(attacher), "doc"}, "string was not a policy"},
  };
  for (const auto& [args, message] : cases) {
    fakes::RecordingParent parent;
    NewAttachPolicyCommandHandler(tools())->Handle(&parent, nullptr, services.Line("attachPolicy", args));
    auto* action = dynamic_cast<corebottom::RealityShifter*>(parent.attached.at(0));
    fakes::RecordingPresenter presenter;
    // In place before the call, so that the stop can be caught below and its message and status
    // compared.
    testhelpers::StopCatcher catcher;
    try {
      action->DetermineDesiredState(&presenter);
      // Reached only when the values were wrongly accepted.
      ADD_FAILURE() << "did not stop: " << message;
    } catch (const utils::Stopped& stop) {
      EXPECT_EQ(stop.message, message);
      EXPECT_EQ(stop.status, 1);
    }
  }
}

TEST_F(PolicyVerbs, AttachPolicyDescription) {
  fakes::RecordingParent parent;
  // Plain strings will do as arguments, since describing and dumping the action never evaluates
  // them; the values are checked only in DetermineDesiredState.
  NewAttachPolicyCommandHandler(tools())->Handle(&parent, nullptr, services.Line("attachPolicy", {"to", "doc"}));
  auto* action = dynamic_cast<driverbottom::Describable*>(parent.attached.at(0));
  EXPECT_EQ(action->ShortDescription(), "AttachPolicy[Const[to]: Const[doc]]");
  fakes::RecordingWriter writer;
  action->DumpTo(writer);
  EXPECT_EQ(writer.lines,
            (std::vector<std::string>{"AttachPolicyAction", "{", "to:", "Const to\n", "policy:", "Const doc\n", "}"}));
}

}  // namespace
}  // namespace policy
