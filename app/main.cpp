#include "app/Mpris.h"
#include "app/Velnor.h"

int main(int argc, char** argv) {
  app::KeepBusFromAutolaunching();
  app::TVelnorOptions options;
  options.OnFormCreated = [](app::TForm1& form) { app::PublishMediaControls(form); };
  return app::RunVelnor(argc, argv, options);
}
