// Linked into a page-pipeline test program, this makes its cases run on the
// Pask-derived test model (the real image hooks) in place of the scripted model.
#include <memory>

#include "KRDevCtlPaskTestModel.h"
#include "KRDevCtlPipelineFixture.h"

namespace kr::test {
namespace {

std::unique_ptr<KRDevCtl> makePaskModel(KRDevCtlScriptedModel& script) {
  return std::make_unique<KRDevCtlPaskTestModel>(script, kKRHardwareTypeEdition);
}

[[maybe_unused]] const bool kInstalled = (KRDevCtlPipelineFixture::setControllerFactory(&makePaskModel), true);

}  // namespace
}  // namespace kr::test
