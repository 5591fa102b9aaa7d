#include<vector>

    namespace geo {
  template <typename T>
  class Shape : public Base {
   public:
    virtual ~Shape() = default;
    virtual double area() const = 0;
  };

  class Square final : public Shape<int> {
   public:
    double area() const override { return side_ * side_; }

   private:
    double side_ = 1;
  };
}  // namespace geo

int main() {
  std::vector<geo::Square> v(2);
  return static_cast<int>(v[0].area());
}
