// The Secret Service backend against a real gnome-keyring (see KrTestKeyring.h).
// Tests of one run share the keyring, so each uses attributes of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>

#include "KrKeychainSecretService.h"
#include "KrTestKeyring.h"

using namespace kr::keychain;

namespace {

// Gives each test its own backend object and removes what it stored. Tests get their attributes
// from fresh(), which notes the account name, and TearDown() later searches by that name alone.
class KrKeychainSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = kr::test::ensureTestKeyring();
    ASSERT_TRUE(reason.empty()) << reason;
    keychain_ = makeSecretServiceKeychain();
  }
  void TearDown() override {
    // SetUp() may have failed before it made a backend, and TearDown() still runs then.
    if (!keychain_) return;
    for (const std::string& account : accounts_) {
      KcAttributes q;
      // Only the account is set, so items whose label a test has changed are found as well.
      q.account = account;
      std::vector<KcItem> items;
      keychain_->search(q, &items);
      for (const KcItem& i : items) keychain_->remove(i);
    }
  }
  // Attributes unique to this test process and call.
  KcAttributes fresh(const std::string& stem) {
    // The process id separates runs that share a keyring, and the counter separates calls within
    // one run: the first call with "crud" in process 4711 gives "crud-4711-0".
    static std::atomic<int> n{0};
    KcAttributes a;
    a.account = stem + "-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    a.label = a.account;
    a.description = "Keychain layer test item";
    accounts_.push_back(*a.account);
    return a;
  }
  std::vector<KcItem> find(const KcAttributes& q) {
    std::vector<KcItem> items;
    EXPECT_EQ(keychain_->search(q, &items), KcStatus::Ok);
    return items;
  }
  std::string secretOf(const KcItem& item) {
    KcSecret s;
    EXPECT_EQ(keychain_->read(item, &s), KcStatus::Ok);
    // Built from pointer and length, so a zero byte in the secret would not cut the string short.
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }

  std::shared_ptr<KrKeychain> keychain_;
  std::vector<std::string> accounts_;
};

}  // namespace

TEST_F(KrKeychainSecretService, CreateSearchReadUpdateRemove) {
  const KcAttributes a = fresh("crud");
  // UTF-8 beyond ASCII, a space and a control byte check that secrets come back byte for byte. The
  // literal ends before "word" anyway, since w is no hex digit.
  const std::string secret = "p\xC3\xA4ss \x01word";
  ASSERT_EQ(keychain_->create(a, KcSecret(secret)), KcStatus::Ok);
  std::vector<KcItem> items = find(a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, *a.label);
  EXPECT_EQ(items[0].account, *a.account);
  EXPECT_EQ(items[0].description, *a.description);
  EXPECT_EQ(secretOf(items[0]), secret);

  KcAttributes relabel;
  relabel.label = *a.label + "-new";
  ASSERT_EQ(keychain_->update(items[0], relabel, KcSecret(std::string("second"))), KcStatus::Ok);
  // The label has just changed, so the search from here on goes by account, which the update left
  // alone.
  KcAttributes byAccount;
  byAccount.account = a.account;
  items = find(byAccount);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, *relabel.label);
  EXPECT_EQ(items[0].description, *a.description);  // attributes not given are kept
  EXPECT_EQ(secretOf(items[0]), "second");

  ASSERT_EQ(keychain_->remove(items[0]), KcStatus::Ok);
  EXPECT_TRUE(find(byAccount).empty());
  KcSecret gone;
  // items[0] still refers to the removed item. A stale reference must give NotFound, for reading
  // and for a second removal alike.
  EXPECT_EQ(keychain_->read(items[0], &gone), KcStatus::NotFound);
  EXPECT_EQ(keychain_->remove(items[0]), KcStatus::NotFound);
}

TEST_F(KrKeychainSecretService, SearchMatchesExactlyAndListsOldestFirst) {
  KcAttributes a = fresh("Case");
  ASSERT_EQ(keychain_->create(a, KcSecret(std::string("one"))), KcStatus::Ok);
  // create() does not look for an existing match: the same attributes twice make two items, unlike
  // add() in the next test.
  ASSERT_EQ(keychain_->create(a, KcSecret(std::string("two"))), KcStatus::Ok);
  const std::vector<KcItem> items = find(a);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(secretOf(items[0]), "one");
  EXPECT_EQ(secretOf(items[1]), "two");
  // The stem "Case" has lower-case letters, so the upper-case label really differs and a search
  // that ignored case would find the items.
  KcAttributes upper;
  upper.label = *a.label;
  for (char& c : *upper.label) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(find(upper).empty());
  // The label matches and the description does not, which shows that all given attributes must
  // match.
  KcAttributes byDescription;
  byDescription.label = a.label;
  byDescription.description = "another description";
  EXPECT_TRUE(find(byDescription).empty());
}

TEST_F(KrKeychainSecretService, UpdateFirstOrCreateAndAdd) {
  const KcAttributes a = fresh("helpers");
  ASSERT_EQ(keychain_->updateFirstOrCreate(a, a, KcSecret(std::string("first"))), KcStatus::Ok);
  // The second call finds the item of the first and replaces its secret, so the count stays at
  // one.
  ASSERT_EQ(keychain_->updateFirstOrCreate(a, a, KcSecret(std::string("again"))), KcStatus::Ok);
  std::vector<KcItem> items = find(a);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(secretOf(items[0]), "again");
  EXPECT_EQ(keychain_->add(a, KcSecret(std::string("third"))), KcStatus::DuplicateItem);
  EXPECT_EQ(find(a).size(), 1u);
  const KcAttributes b = fresh("add");
  EXPECT_EQ(keychain_->add(b, KcSecret(std::string("x"))), KcStatus::Ok);
  EXPECT_EQ(find(b).size(), 1u);
}

TEST_F(KrKeychainSecretService, RefusesIncompleteItemsAndForeignReferences) {
  KcAttributes a = fresh("incomplete");
  // A label and an account without a description are not enough for create().
  a.description.reset();
  EXPECT_EQ(keychain_->create(a, KcSecret(std::string("x"))), KcStatus::BadArgument);
  KcSecret s;
  EXPECT_EQ(keychain_->read(KcItem{"not a path", "", "", ""}, &s), KcStatus::BadArgument);
  // This reference is a well-formed object path, so it passes the argument check and fails only
  // because no such item exists.
  EXPECT_EQ(keychain_->read(KcItem{"/org/freedesktop/secrets/collection/login/999999", "", "", ""}, &s),
            KcStatus::NotFound);
}
