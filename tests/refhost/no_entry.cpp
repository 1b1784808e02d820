// A shared library without the component entry point.
extern "C" int vlk_not_the_entry_point() {
  return 0;
}
