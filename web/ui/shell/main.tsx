import "../../theme/index.css";
import "./prerendered.css";
import { startInterface } from "./start";

startInterface();
