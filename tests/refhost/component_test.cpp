// The reference host with the real component: loaded from the plug-in file or
// linked in.
#include <cstdlib>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refhost/objects.h"
#include "refhost/refhost.h"

namespace vlk::refhost {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Returns the runtime_error text from Open, or "(opened)" when Open succeeds, so a wrong outcome
// fails as a readable string mismatch instead of an escaped exception.
std::string Message(const std::string& path) {
  try {
    ComponentLibrary::Open(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(opened)";
}

TEST(ComponentLibrary, NamesThePathAndTheProblem) {
  // Only the prefix is checked, because the text after the colon comes from the system loader.
  EXPECT_THAT(Message("/nonexistent/libVLK.so"), StartsWith("cannot load component library /nonexistent/libVLK.so: "));
  // VLK_NO_ENTRY_LIBRARY and VLK_NOT_A_LIBRARY are build-time paths. A library that loads but
  // lacks vlk_create_component gets an exact message, with no loader text appended.
  EXPECT_EQ(Message(VLK_NO_ENTRY_LIBRARY),
            std::string("component library ") + VLK_NO_ENTRY_LIBRARY + " has no entry point vlk_create_component");
  // Not a shared library at all.
  EXPECT_THAT(Message(VLK_NOT_A_LIBRARY),
              StartsWith(std::string("cannot load component library ") + VLK_NOT_A_LIBRARY));
}

// Registration through the whole component: counts per kind and order.
void ExpectFullRegistration(Host& host) {
  host.RegisterAll();
  auto items = host.registered();
  // The expected counts add up to the total: 483+25+67+50+53+4+12+15 = 709, with no items of kinds
  // 3 or 7.
  ASSERT_EQ(items.size(), 709u);
  std::map<std::int32_t, int> per_kind;
  for (const auto& i : items) ++per_kind[i.kind];
  EXPECT_EQ(per_kind,
            (std::map<std::int32_t, int>{{0, 483}, {1, 25}, {2, 67}, {4, 50}, {5, 53}, {6, 4}, {8, 12}, {9, 15}}));
  EXPECT_EQ(items.front().name, "__VLK__DynAvailTime");
  EXPECT_EQ(host.command_list()->Count(), 25);
  EXPECT_EQ(host.relation_list()->Count(), 57);
  EXPECT_EQ(RefName(host.relation_list()->Item(0)), "DistanceUnit_relation");
  // Compared as a Variant, so the value must be a Long, not just zero.
  EXPECT_EQ(host.Value("OperationCode"), host::Variant::Long(0));
}

TEST(ComponentLibrary, LoadsTheBuiltPlugIn) {
  const char* path = std::getenv("VLK_COMPONENT");
  // The test stops here when VLK_COMPONENT does not name the built plug-in.
  ASSERT_NE(path, nullptr);
  auto library = ComponentLibrary::Open(path);
  EXPECT_EQ(library.path(), path);
  // Locals are destroyed in reverse order of declaration, so this host, declared after the
  // library, goes first while the plug-in's code is still loaded.
  Host host(HostOptions{false});  // destroyed before the library
  // The component is made with the host's factory, so every object it creates is a host object.
  host.Attach(library.Create(host.factory()));
  EXPECT_EQ(host.kernel_information().ManufacturerName(), "Vorlant");
  ExpectFullRegistration(host);

  // Moving keeps the library loaded.
  ComponentLibrary moved = std::move(library);
  EXPECT_EQ(host.kernel_information().ServerName(), "VLK11_1F_0101.dll");
}

TEST(ComponentLibrary, AbortMethodsRunAcrossThePlugInBoundary) {
  // The abort list holds host-made references that the plug-in casts back.
  auto library = ComponentLibrary::Open(std::getenv("VLK_COMPONENT"));
  Host host(HostOptions{false});
  host.Attach(library.Create(host.factory()));
  host.RegisterAll();
  // The default step reports transferred=false, so every exchange the method attempts fails and
  // the method aborts.
  auto link = std::make_shared<ScriptedLink>();
  ScriptedLink::Step lost;
  lost.result.transferred = false;
  link->set_default(lost);
  host.set_link(link);
  auto result = host.RunMethod("ReadTableFromDevice_StdLin");
  EXPECT_TRUE(result.aborted);
  // Only the one abort method is expected; running it needs the plug-in to cast back the host-made
  // references in its abort list.
  EXPECT_EQ(result.abort_methods_run, std::vector<std::string>{"abort_ReadTableFromDevice_StdLin"});
}

TEST(LinkedComponent, RegistersEveryItem) {
  Host host(HostOptions{false});
  // LinkedComponent builds the same component from code linked into the test, so it must meet the
  // same counts as the plug-in.
  host.Attach(LinkedComponent(host.factory()));
  ExpectFullRegistration(host);
}

TEST(LinkedComponent, ComputesEveryItemIntoFreshObjects) {
  Host host(HostOptions{false});
  host.Attach(LinkedComponent(host.factory()));
  host.RegisterAll();
  for (const auto& item : host.registered()) {
    SCOPED_TRACE(item.name);
    // Dispatches on the registered kind to the matching Compute call and requires a non-null
    // result; a variable must also be the host's own VariableObject. Any kind without a case fails
    // the test.
    switch (static_cast<host::ItemKind>(item.kind)) {
      case host::ItemKind::Variable: {
        auto v = host.ComputeVariable(item.name);
        EXPECT_NE(Concrete<VariableObject>(v), nullptr);
        break;
      }
      case host::ItemKind::Command: EXPECT_NE(host.ComputeCommand(item.name), nullptr); break;
      case host::ItemKind::Menu: EXPECT_NE(host.ComputeMenu(item.name), nullptr); break;
      case host::ItemKind::Method: EXPECT_NE(host.ComputeMethod(item.name), nullptr); break;
      case host::ItemKind::RefreshRelation: EXPECT_NE(host.ComputeRefreshRelation(item.name), nullptr); break;
      case host::ItemKind::UnitRelation: EXPECT_NE(host.ComputeUnitRelation(item.name), nullptr); break;
      case host::ItemKind::ItemArray: EXPECT_NE(host.ComputeArray(item.name), nullptr); break;
      case host::ItemKind::Collection: EXPECT_NE(host.ComputeCollection(item.name), nullptr); break;
      default: ADD_FAILURE() << "unexpected kind " << item.kind;
    }
  }
}

}  // namespace
}  // namespace vlk::refhost
