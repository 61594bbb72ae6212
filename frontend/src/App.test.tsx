import { render, screen } from "@testing-library/react";
import { App } from "./App";

describe("placeholder page", () => {
  it("names the product and its version", () => {
    render(<App />);
    expect(screen.getByTestId("app-name").textContent).toBe("QEB-II");
    expect(screen.getByTestId("app-version").textContent).toMatch(/^\d+\.\d+\.\d+$/);
  });
});
