import React from "react";
export function App({ title }: { title: string }) {
  const [n, setN] = React.useState(0);
  return <div onClick={() => setN(n + 1)}>{title} {n}</div>;
}
