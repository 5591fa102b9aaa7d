	namespace Json {
public class Reader {
  public bool Read() {
    if (a) { }
#if HAVE_X
    else if (b) {
#elif HAVE_Y
    else if (c) {
#else
    else if (d) { var s = @"
#endif
"; var r = """
#if
""";
#endif
    }
    else { }
    return true;
  }
  public void Close() { }
}
}
